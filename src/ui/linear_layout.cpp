/*
 * Places the children of vertical and horizontal layouts in one line, using a single routine that
 * Axis maps onto either direction. Children with a positive main estimate keep it, clamped to
 * their min and max. The rest share the room that is left evenly, with min and max limits settled
 * one child at a time. Float children go back to the container's PlaceFloat, invisible ones are
 * skipped, and every position is shifted by the scroll offset. The result is the content extent:
 * the summed main steps and the widest cross extent including padding.
 */
#include "ui/linear_layout.h"

#include <algorithm>
#include <vector>

#include "ui/attribute_text.h"

namespace nurak::ui {

namespace {

// The two axes of a layout, so one routine serves both directions.
struct Axis {
    // True maps the main axis onto height, top and bottom; false maps it onto width, left and
    // right.
    bool vertical;
    int Main(UiSize s) const { return vertical ? s.cy : s.cx; }
    int Cross(UiSize s) const { return vertical ? s.cx : s.cy; }
    int MainLead(const UiRect& r) const { return vertical ? r.top : r.left; }
    int MainTrail(const UiRect& r) const { return vertical ? r.bottom : r.right; }
    int CrossLead(const UiRect& r) const { return vertical ? r.left : r.top; }
    int CrossTrail(const UiRect& r) const { return vertical ? r.right : r.bottom; }
    int MinMain(const CControlUI* c) const { return vertical ? c->GetMinHeight() : c->GetMinWidth(); }
    int MaxMain(const CControlUI* c) const { return vertical ? c->GetMaxHeight() : c->GetMaxWidth(); }
    int MinCross(const CControlUI* c) const { return vertical ? c->GetMinWidth() : c->GetMinHeight(); }
    int MaxCross(const CControlUI* c) const { return vertical ? c->GetMaxWidth() : c->GetMaxHeight(); }
    UiSize Size(int main, int cross) const { return vertical ? UiSize{cross, main} : UiSize{main, cross}; }
    UiRect Rect(int mainPos, int crossPos, int main, int cross) const {
        return vertical ? UiRect{crossPos, mainPos, crossPos + cross, mainPos + main}
                        : UiRect{mainPos, crossPos, mainPos + main, crossPos + cross};
    }
};

int Clamp(int value, int lo, int hi) {
    // std::clamp needs lo <= hi, so a max below the min is raised to it: Clamp(50, 100, 0) gives
    // 100.
    return std::clamp(value, lo, std::max(lo, hi));
}

// placeFloat is a plain function pointer with owner as its context, so each layout passes a
// captureless lambda that casts owner back.
UiSize LayoutLine(const std::vector<CControlUI*>& items, const UiRect& rc, int childPadding, UiSize scroll,
                  const Axis& axis, void (*placeFloat)(void*, CControlUI*), void* owner) {
    struct Entry {
        CControlUI* control;
        UiRect pad;
        UiSize estimate;
    };
    std::vector<Entry> entries;
    const UiSize available{rc.width(), rc.height()};
    int fixedTotal = 0;
    for (CControlUI* child : items) {
        if (!child->IsVisible()) continue;
        if (child->IsFloat()) {
            placeFloat(owner, child);
            continue;
        }
        // Each child estimates against the whole rectangle, not against the room left.
        Entry e{child, child->GetPadding(), child->EstimateSize(available)};
        // Main padding counts for every child; the length itself counts only for children with a
        // positive estimate.
        fixedTotal += axis.MainLead(e.pad) + axis.MainTrail(e.pad);
        if (axis.Main(e.estimate) > 0)
            fixedTotal += Clamp(axis.Main(e.estimate), axis.MinMain(child), axis.MaxMain(child));
        entries.push_back(e);
    }
    // The gap goes between neighbours: 3 children with padding 5 add 10.
    if (!entries.empty()) fixedTotal += childPadding * static_cast<int>(entries.size() - 1);

    // Lengths of the children without a fixed one: an even share of what is
    // left; a child that its min/max holds off the share keeps that length
    // and the others share again.
    std::vector<int> lengths(entries.size(), -1);
    // Never negative, so an overfull line gives flexible children 0 before their min applies.
    int room = std::max(0, axis.Main(available) - fixedTotal);
    for (bool settled = false; !settled;) {
        settled = true;
        int open = 0;
        for (size_t i = 0; i < entries.size(); ++i)
            if (axis.Main(entries[i].estimate) <= 0 && lengths[i] < 0) ++open;
        if (open == 0) break;
        // Example: room 100 and three open children give a share of 33 and a remainder of 1, and
        // the last one gets 34. If the first has a min of 50, it is fixed at 50, room drops to 50,
        // and the next pass gives 25 and 25.
        const int share = room / open;
        const int remainder = room - share * open;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (axis.Main(entries[i].estimate) > 0 || lengths[i] >= 0) continue;
            // open counts down, so the remainder goes to the last open child.
            const int want = share + (--open == 0 ? remainder : 0);
            const int clamped = Clamp(want, axis.MinMain(entries[i].control), axis.MaxMain(entries[i].control));
            // Fixing a child changes the room left, so the pass restarts. Each pass fixes at most
            // one child, so the loop ends within one pass per entry.
            if (clamped != want) {
                lengths[i] = clamped;
                room = std::max(0, room - clamped);
                settled = false;
                break;
            }
        }
        if (settled) {
            // A fresh counter, because open was counted down to zero above.
            int left = 0;
            for (size_t i = 0; i < entries.size(); ++i)
                if (axis.Main(entries[i].estimate) <= 0 && lengths[i] < 0) ++left;
            for (size_t i = 0; i < entries.size(); ++i) {
                if (axis.Main(entries[i].estimate) > 0 || lengths[i] >= 0) continue;
                lengths[i] = share + (--left == 0 ? remainder : 0);
            }
        }
    }

    // A scroll of 30 moves every child 30 toward the lead edge.
    int pos = axis.MainLead(rc) - axis.Main(scroll);
    int used = 0;
    int widest = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        int main = axis.Main(e.estimate) > 0 ? axis.Main(e.estimate) : lengths[i];
        // Clamped again because the earlier clamp only fed fixedTotal; this one sets the placed
        // length.
        main = Clamp(main, axis.MinMain(e.control), axis.MaxMain(e.control));
        const int crossRoom = axis.Cross(available) - axis.CrossLead(e.pad) - axis.CrossTrail(e.pad);
        // Without a cross estimate, a child fills the cross room minus its padding.
        int cross = axis.Cross(e.estimate) > 0 ? axis.Cross(e.estimate) : crossRoom;
        cross = Clamp(cross, axis.MinCross(e.control), axis.MaxCross(e.control));
        const int start = pos + axis.MainLead(e.pad);
        const int crossStart = axis.CrossLead(rc) + axis.CrossLead(e.pad) - axis.Cross(scroll);
        e.control->SetPos(axis.Rect(start, crossStart, main, cross), false);
        // The gap follows every child but the last.
        const int step = axis.MainLead(e.pad) + main + axis.MainTrail(e.pad) + (i + 1 < entries.size() ? childPadding : 0);
        pos += step;
        used += step;
        widest = std::max(widest, axis.CrossLead(e.pad) + cross + axis.CrossTrail(e.pad));
    }
    return axis.Size(used, widest);
}

}  // namespace

std::string CVerticalLayoutUI::GetClass() const {
    return "VerticalLayoutUI";
}

void* CVerticalLayoutUI::GetInterface(std::string_view name) {
    if (EqualsNoCase(name, "VerticalLayout")) return this;
    return CContainerUI::GetInterface(name);
}

UiSize CVerticalLayoutUI::LayoutChildren(const UiRect& rc) {
    // Axis{true} lays children top to bottom; floats go back to this layout's PlaceFloat.
    return LayoutLine(
        items_, rc, GetChildPadding(), scrollPos_, Axis{true},
        [](void* self, CControlUI* child) { static_cast<CVerticalLayoutUI*>(self)->PlaceFloat(child); }, this);
}

std::string CHorizontalLayoutUI::GetClass() const {
    return "HorizontalLayoutUI";
}

void* CHorizontalLayoutUI::GetInterface(std::string_view name) {
    if (EqualsNoCase(name, "HorizontalLayout")) return this;
    return CContainerUI::GetInterface(name);
}

UiSize CHorizontalLayoutUI::LayoutChildren(const UiRect& rc) {
    // The same routine with Axis{false}, laying children left to right.
    return LayoutLine(
        items_, rc, GetChildPadding(), scrollPos_, Axis{false},
        [](void* self, CControlUI* child) { static_cast<CHorizontalLayoutUI*>(self)->PlaceFloat(child); }, this);
}

}  // namespace nurak::ui
