/*
 * Turns layout XML into a tree of controls. Create treats input as inline XML or as a layout name
 * or file, loads it, lets ParseWindow read the attributes and resource children of a <Window>
 * root, then passes the first control element to ParseControls. ParseControls makes each element
 * through the factory or the callback, applies window defaults and the element's attributes,
 * recurses into its children and adds it to the parent container. <Include> loads another file and
 * builds its controls in place at one level deeper. Callback, manager and error are members, reset
 * by each Create, and Fail records errors with file and line.
 */
#include "ui/dialog_builder.h"

#include <pugixml.hpp>

#include "ui/attribute_text.h"
#include "ui/container.h"
#include "ui/control.h"
#include "ui/control_factory.h"
#include "ui/paint_manager.h"
#include "ui/resource_manager.h"
#include "ui/xml_file.h"

namespace nurak::ui {

namespace {

// Includes nest at most this deep, so a layout that includes itself fails
// instead of looping.
constexpr int kMaxDepth = 16;

// These resource elements belong to <Window> rather than being controls, so they are skipped
// wherever controls are read.
bool IsWindowPart(const char* name) {
    return EqualsNoCase(name, "Font") || EqualsNoCase(name, "Default") || EqualsNoCase(name, "Style") ||
           EqualsNoCase(name, "Image");
}

}  // namespace

struct CDialogBuilder::Source {
    std::string name;  // file path, or "<text>"
    std::string text;
};

// Returns false so callers can write return Fail(...). The message has the form "file:line: what",
// with the line computed from the node's byte offset in the kept source text.
bool CDialogBuilder::Fail(const pugi::xml_node& node, const Source& source, const std::string& what) {
    error_ = source.name + ":" + std::to_string(LineOf(source.text, node.offset_debug())) + ": " + what;
    return false;
}

CControlUI* CDialogBuilder::Create(const std::string& xml, IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                                   CControlUI* parent) {
    callback_ = callback;
    manager_ = manager;
    error_.clear();
    Source source;
    pugi::xml_document doc;
    // Text whose first non-blank character is '<' is read as XML. Anything else, including an
    // empty or all-blank string, is taken as a layout name.
    const size_t first = xml.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && xml[first] == '<') {
        source.name = "<layout text>";
        source.text = xml;
        if (!LoadXmlText(xml, source.name, doc, error_)) return nullptr;
    } else {
        // A resource id becomes a file through the resource manager. When the lookup gives
        // nothing, the string itself is used as the path, and either way it is resolved against
        // the skin.
        std::string file = CResourceManager::GetInstance()->GetLayoutFile(xml);
        if (file.empty()) file = xml;
        source.name = CPaintManagerUI::ResolveSkinFile(file);
        if (!LoadXmlFile(source.name, doc, error_, &source.text)) return nullptr;
    }
    pugi::xml_node root = doc.document_element();
    if (!root) {
        error_ = source.name + ": no root element";
        return nullptr;
    }
    if (EqualsNoCase(root.name(), "Window")) {
        if (!ParseWindow(root, source)) return nullptr;
        // Skips text, comments and window resource elements to reach the first control element.
        pugi::xml_node node = root.first_child();
        while (node && (node.type() != pugi::node_element || IsWindowPart(node.name()))) node = node.next_sibling();
        if (!node) {
            error_ = source.name + ": the window holds no control";
            return nullptr;
        }
        // With a null parent only this element is built. With a parent, its later sibling elements
        // are built too.
        return ParseControls(node, parent, source, 0);
    }
    return ParseControls(root, parent, source, 0);
}

bool CDialogBuilder::ParseWindow(const pugi::xml_node& window, const Source& source) {
    // Window attributes are only applied when there is a manager. Fonts marked shared are still
    // registered through CPaintManagerUI without one.
    if (manager_ != nullptr) {
        for (const pugi::xml_attribute& a : window.attributes()) {
            const std::string_view name = a.name();
            if (EqualsNoCase(name, "size")) {
                const UiSize s = ParseSize(a.value());
                manager_->SetInitSize(s.cx, s.cy);
            } else if (EqualsNoCase(name, "caption")) {
                manager_->SetCaptionRect(ParseRect(a.value()));
            } else if (EqualsNoCase(name, "mininfo")) {
                const UiSize s = ParseSize(a.value());
                manager_->SetMinInfo(s.cx, s.cy);
            } else if (EqualsNoCase(name, "maxinfo")) {
                const UiSize s = ParseSize(a.value());
                manager_->SetMaxInfo(s.cx, s.cy);
            } else if (EqualsNoCase(name, "sizebox")) {
                manager_->SetSizeBox(ParseRect(a.value()));
            }
        }
    }
    for (const pugi::xml_node& node : window.children()) {
        if (node.type() != pugi::node_element) continue;
        if (EqualsNoCase(node.name(), "Font")) {
            FontSpec font;
            font.face = node.attribute("name").as_string();
            // A missing or non-numeric size gives 15. An id is required unless the font is the
            // default, so <Font size="12"/> fails while <Font default="true"/> passes.
            font.size = ParseInt(node.attribute("size").as_string(), 15);
            font.bold = ParseBool(node.attribute("bold").as_string());
            font.underline = ParseBool(node.attribute("underline").as_string());
            font.italic = ParseBool(node.attribute("italic").as_string());
            const int id = ParseInt(node.attribute("id").as_string(), -1);
            const bool shared = ParseBool(node.attribute("shared").as_string());
            const bool isDefault = ParseBool(node.attribute("default").as_string());
            if (id < 0 && !isDefault) return Fail(node, source, "a font needs an id");
            // Shared fonts go through static CPaintManagerUI calls that need no manager. Other
            // fonts reach only this window's manager and are dropped when there is none.
            if (shared) {
                if (id >= 0) CPaintManagerUI::AddSharedFont(id, font);
                if (isDefault) CPaintManagerUI::SetSharedDefaultFont(font);
            } else if (manager_ != nullptr) {
                if (id >= 0) manager_->AddFont(id, font);
                if (isDefault) manager_->SetDefaultFont(font);
            }
        } else if (EqualsNoCase(node.name(), "Default")) {
            if (manager_ != nullptr)
                manager_->AddDefaultAttributeList(node.attribute("name").as_string(),
                                                  node.attribute("value").as_string());
        } else if (EqualsNoCase(node.name(), "Style")) {
            if (manager_ != nullptr)
                manager_->AddStyle(node.attribute("name").as_string(), node.attribute("value").as_string());
        }
    }
    return true;
}

CControlUI* CDialogBuilder::MakeControl(const pugi::xml_node& node, const Source& source) {
    const std::string tag = node.name();
    // The factory is asked first, so the callback is only consulted for tags the factory does not
    // know.
    CControlUI* control = CControlFactory::GetInstance()->CreateControl(tag);
    if (control == nullptr && callback_ != nullptr) control = callback_->CreateControl(tag);
    if (control == nullptr) Fail(node, source, "unknown control <" + tag + ">");
    return control;
}

// Builds `first` and its following siblings (only `first` when parent is
// null) with their subtrees; gives the first control made.
CControlUI* CDialogBuilder::ParseControls(const pugi::xml_node& first, CControlUI* parent, const Source& source,
                                          int depth) {
    // Depth counts Include levels only, because nested child elements recurse at the same depth.
    if (depth > kMaxDepth) {
        Fail(first, source, "layouts nest deeper than " + std::to_string(kMaxDepth) + " includes");
        return nullptr;
    }
    CControlUI* firstMade = nullptr;
    // A parent that is not a container gives null here. That becomes an error only when a control
    // element is found under it.
    auto* container = parent ? static_cast<CContainerUI*>(parent->GetInterface("Container")) : nullptr;
    // Siblings are walked only when there is a parent. Without one, the loop ends after the first
    // element.
    for (pugi::xml_node node = first; node; node = parent ? node.next_sibling() : pugi::xml_node()) {
        if (node.type() != pugi::node_element) continue;
        if (EqualsNoCase(node.name(), "Include")) {
            if (!Include(node, parent, source, depth, firstMade)) return nullptr;
            continue;
        }
        if (IsWindowPart(node.name())) continue;
        CControlUI* control = MakeControl(node, source);
        if (control == nullptr) return nullptr;
        // Styles and defaults are the window's: the control needs its
        // manager before its attributes.
        control->SetManager(manager_, parent, false);
        if (manager_ != nullptr) {
            // Defaults for the tag are applied first, so attributes written on the element
            // override them.
            const std::string defaults = manager_->GetDefaultAttributeList(node.name());
            if (!defaults.empty()) control->ApplyAttributeList(defaults);
        }
        for (const pugi::xml_attribute& a : node.attributes()) control->SetAttribute(a.name(), a.value());
        if (node.first_child()) {
            pugi::xml_node child = node.first_child();
            // A child pass that returns null with an empty error made no controls (only text,
            // comments or window parts), which is not a failure. The control is deleted only on a
            // real error.
            if (!ParseControls(child, control, source, depth) && !error_.empty()) {
                delete control;
                return nullptr;
            }
        }
        // After a successful Add the control is not deleted here. If Add fails, it is deleted.
        if (container != nullptr) {
            if (!container->Add(control)) {
                delete control;
                Fail(node, source, "cannot add control");
                return nullptr;
            }
        } else if (parent != nullptr) {
            delete control;
            Fail(node, source, std::string("<") + parent->GetClass() + "> cannot hold controls");
            return nullptr;
        }
        // firstMade may already be set by an earlier <Include> among the siblings.
        if (firstMade == nullptr) firstMade = control;
        if (parent == nullptr) break;
    }
    return firstMade;
}

bool CDialogBuilder::Include(const pugi::xml_node& node, CControlUI* parent, const Source& source, int depth,
                             CControlUI*& firstMade) {
    const std::string file = node.attribute("source").as_string();
    if (file.empty()) return Fail(node, source, "<Include> needs a source");
    // count defaults to 1 and anything below 1 is raised to 1. So count="3" builds the included
    // layout three times, each from a fresh load.
    const int count = std::max(1, ParseInt(node.attribute("count").as_string(), 1));
    for (int i = 0; i < count; ++i) {
        Source included;
        included.name = CPaintManagerUI::ResolveSkinFile(file);
        pugi::xml_document doc;
        if (!LoadXmlFile(included.name, doc, error_, &included.text)) return false;
        pugi::xml_node root = doc.document_element();
        // A <Window> root in an included file also applies its settings to this builder's manager.
        // An included window holding no control is skipped without error.
        if (EqualsNoCase(root.name(), "Window")) {
            if (!ParseWindow(root, included)) return false;
            root = root.first_child();
            while (root && (root.type() != pugi::node_element || IsWindowPart(root.name()))) root = root.next_sibling();
            if (!root) continue;
        }
        // The included file's root and its siblings go where <Include> stood.
        CControlUI* made = ParseControls(root, parent, included, depth + 1);
        // Null without an error means the file added nothing, which is allowed.
        if (made == nullptr && !error_.empty()) return false;
        if (firstMade == nullptr) firstMade = made;
    }
    return true;
}

}  // namespace nurak::ui
