/*
 * Implements one row of the update list. DoInit builds the row's content from the skin's layout
 * file, keeps pointers to its named parts, and then applies the row's status. Each status maps
 * through a fixed table of looks to a text key, colours, and which parts show: progress bar, done
 * mark, file buttons and an enabled check box. SetStatus reapplies the look only when the value
 * changes. The setters do nothing, and the getters return empty or 0, when a part is missing.
 * RowOf walks up from a part to its row so that event handlers can find it.
 */
#include "windows/update_info_list_item.h"

#include <cstdio>
#include <iterator>

#include "platform/trace.h"
#include "ui/attribute_text.h"
#include "ui/dialog_builder.h"
#include "ui/option.h"
#include "ui/paint_manager.h"
#include "ui/progress.h"

namespace nurak::ui {

namespace {

constexpr UiColor kWhite = 0xFFFFFFFF;
constexpr UiColor kGrey = 0xFF666666;
constexpr UiColor kBlue = 0xFF0099FF;
constexpr UiColor kDarkBlue = 0xFF0078C8;
constexpr UiColor kAmber = 0xFFE4A02E;
constexpr UiColor kAmberDim = 0xFF9C7428;
constexpr UiColor kHoverBorder = 0xFF0099FF;

struct StatusLook {
    // A resource key rather than shown text, since DoInit marks the status text as resource text.
    const char* textKey;
    bool progress;
    bool done;
    // Only "new version" and "failed" let the user tick the row.
    bool tickEnabled;
    UiColor text;
    UiColor disabledText;
    bool fileButtons;  // the downloaded file can be opened
};

const StatusLook& LookOf(int status) {
    static const StatusLook looks[] = {
        {"LessUpdateText", false, false, false, kWhite, kGrey, false},       // 0 checking
        {"NeedUpdateText", false, false, true, kBlue, kDarkBlue, false},     // 1 new version
        {"NeedUpdateText", false, false, true, kBlue, kDarkBlue, false},     // 2
        {"DownloadWaitText", false, false, false, kBlue, kDarkBlue, false},  // 3 waiting
        {"DownloadIngText", true, false, false, kBlue, kDarkBlue, false},    // 4 downloading
        {"DownloadOkText", false, true, false, kBlue, kDarkBlue, true},      // 5 downloaded
        {"UpdateIngText", true, false, false, kBlue, kDarkBlue, false},      // 6 installing
        {"UpdateOkText", false, false, false, kWhite, kGrey, false},         // 7 up to date
        {"UpdateFailText", false, false, true, kBlue, kDarkBlue, false},     // 8 failed
        {"NoServiceText", false, false, false, kAmber, kAmberDim, false},    // 9 no answer
    };
    const int last = static_cast<int>(std::size(looks)) - 1;
    // Statuses out of range are clamped: -1 looks like checking, and 12 looks like no answer.
    return looks[status < 0 ? 0 : (status > last ? last : status)];
}

void Show(CControlUI* control, bool visible) {
    if (control != nullptr) control->SetVisible(visible);
}

}  // namespace

CUpdateInfoListItemUI::CUpdateInfoListItemUI() {
    SetFixedHeight(kRowHeight);
}

CUpdateInfoListItemUI::~CUpdateInfoListItemUI() = default;

std::string CUpdateInfoListItemUI::GetClass() const {
    return kClassName;
}

void* CUpdateInfoListItemUI::GetInterface(std::string_view name) {
    // RowOf relies on this answer to recognise a row among a control's parents.
    if (EqualsNoCase(name, kClassName)) return this;
    return CListContainerElementUI::GetInterface(name);
}

void CUpdateInfoListItemUI::DoInit() {
    CListContainerElementUI::DoInit();
    CDialogBuilder builder;
    // Without a manager or a loadable layout, no content is built.
    CControlUI* content = builder.Create(kItemLayout, nullptr, manager_, nullptr);
    if (content == nullptr) {
        // The row keeps no parts, so every setter below does nothing and GetLayoutError tells why.
        layoutError_ = builder.GetLastErrorMessage();
        trace::Write("update row: " + layoutError_);
        return;
    }
    // Afterwards the layout's content is the row's only child.
    RemoveAll();
    Add(content);
    // When the part has this name but is not a check box, dynamic_cast gives nullptr, and it is
    // treated like a missing part.
    check_ = dynamic_cast<CCheckBoxUI*>(Part("check_name_select"));
    oldRev_ = Part("OldRev");
    newRev_ = Part("updateRev");
    statusText_ = Part("update_status_text");
    progress_ = dynamic_cast<CProgressUI*>(Part("update_status_ing"));
    progressValue_ = Part("update_progress_value");
    doneMark_ = Part("update_status_ok");
    openButton_ = Part(kOpenButton);
    folderButton_ = Part(kFolderButton);
    if (statusText_ != nullptr) statusText_->SetResourceText(true);
    // A new version text set in the layout shows only when it is not empty, the same rule
    // SetNewVersion keeps.
    Show(newRev_, newRev_ != nullptr && !newRev_->GetText().empty());
    // A status set before DoInit is kept. Resetting status_ to -1 stops SetStatus from skipping it
    // as unchanged, so the look reaches the parts just found.
    const int status = status_ < 0 ? kChecking : status_;
    status_ = -1;
    SetStatus(status);
}

CControlUI* CUpdateInfoListItemUI::Part(const std::string& name) const {
    // This row is passed as the root of the search.
    return manager_ != nullptr ? manager_->FindSubControlByName(const_cast<CUpdateInfoListItemUI*>(this), name)
                               : nullptr;
}

CUpdateInfoListItemUI* CUpdateInfoListItemUI::RowOf(CControlUI* control) {
    // The control itself counts too: the first control, going up, that answers the row's class is
    // the row.
    for (CControlUI* c = control; c != nullptr; c = c->GetParent())
        if (auto* row = static_cast<CUpdateInfoListItemUI*>(c->GetInterface(kClassName))) return row;
    return nullptr;
}

void CUpdateInfoListItemUI::SetProductName(const std::string& name) {
    if (check_ == nullptr) return;
    check_->SetText(name);
    // Long names are cut in the column; the tip has them whole.
    check_->SetToolTip(name);
}

std::string CUpdateInfoListItemUI::GetProductName() const {
    return check_ != nullptr ? check_->GetText() : std::string();
}

void CUpdateInfoListItemUI::SetInstalledVersion(const std::string& text) {
    if (oldRev_ != nullptr) oldRev_->SetText(text);
}

std::string CUpdateInfoListItemUI::GetInstalledVersion() const {
    return oldRev_ != nullptr ? oldRev_->GetText() : std::string();
}

void CUpdateInfoListItemUI::SetNewVersion(const std::string& text) {
    if (newRev_ == nullptr) return;
    newRev_->SetText(text);
    newRev_->SetVisible(!text.empty());
}

std::string CUpdateInfoListItemUI::GetNewVersion() const {
    return newRev_ != nullptr ? newRev_->GetText() : std::string();
}

void CUpdateInfoListItemUI::SetStatus(int status) {
    // A repeated status would otherwise run ApplyStatus again and reset a running progress bar to
    // 0.
    if (status == status_) return;
    status_ = status;
    ApplyStatus();
}

void CUpdateInfoListItemUI::ApplyStatus() {
    const StatusLook& look = LookOf(status_);
    if (statusText_ != nullptr) {
        statusText_->SetText(look.textKey);
        statusText_->SetTextColor(look.text);
        statusText_->SetDisabledTextColor(look.disabledText);
    }
    Show(progress_, look.progress);
    Show(progressValue_, look.progress);
    // Entering a downloading or installing status starts both the bar and its text at 0%.
    if (look.progress) SetProgress(0);
    Show(doneMark_, look.done);
    Show(openButton_, look.fileButtons);
    Show(folderButton_, look.fileButtons);
    if (check_ != nullptr) {
        // The check box takes the status colours too, including its selected colour, so a ticked
        // row still shows the status colour.
        check_->SetEnabled(look.tickEnabled);
        check_->SetTextColor(look.text);
        check_->SetDisabledTextColor(look.disabledText);
        check_->SetSelectedTextColor(look.text);
    }
    Invalidate();
}

void CUpdateInfoListItemUI::SetProgress(int percent) {
    // Values are clamped: 150 shows "100%", and -5 shows "0%".
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    if (progress_ != nullptr) progress_->SetValue(percent);
    if (progressValue_ != nullptr) {
        char text[16];
        // The percent sign goes in as an argument, so 42 prints as "42%".
        std::snprintf(text, sizeof text, "%d%s", percent, "%");
        progressValue_->SetText(text);
    }
}

void CUpdateInfoListItemUI::SetProgressBytes(double bytes) {
    // With the size unknown, the bar stays empty and only the text moves: 70000 bytes show "68
    // KB".
    if (progress_ != nullptr) progress_->SetValue(0);
    if (progressValue_ != nullptr) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f KB", bytes / 1024.0);
        progressValue_->SetText(text);
    }
}

int CUpdateInfoListItemUI::GetProgress() const {
    return progress_ != nullptr ? progress_->GetValue() : 0;
}

std::string CUpdateInfoListItemUI::GetProgressText() const {
    return progressValue_ != nullptr ? progressValue_->GetText() : std::string();
}

bool CUpdateInfoListItemUI::IsTicked() const {
    return check_ != nullptr && check_->IsChecked();
}

void CUpdateInfoListItemUI::SetTicked(bool ticked, bool notify) {
    if (check_ == nullptr) return;
    check_->SetCheck(ticked, notify);
    Invalidate();
}

bool CUpdateInfoListItemUI::IsTickEnabled() const {
    return check_ != nullptr && check_->IsEnabled();
}

void CUpdateInfoListItemUI::SetTickEnabled(bool enabled) {
    if (check_ != nullptr) check_->SetEnabled(enabled);
}

void CUpdateInfoListItemUI::PaintBorder(QPainter& painter) {
    // A ticked row never gets the hover border.
    const bool hover = IsHot() && !IsTicked();
    const UiColor color = borderColor_;
    const int size = borderSize_;
    // The border colour and size are swapped only for the base class's painting and restored
    // afterwards, so the row's own border settings do not change.
    if (hover) {
        borderColor_ = kHoverBorder;
        borderSize_ = 1;
    }
    CListContainerElementUI::PaintBorder(painter);
    borderColor_ = color;
    borderSize_ = size;
}

}  // namespace nurak::ui
