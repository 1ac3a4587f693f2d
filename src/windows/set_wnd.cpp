/*
 * Runs the settings window's update page. At window init it fills the language combo, builds one
 * list row per product entry and asks jobs_ to check the update service. Worker threads hand each
 * report to the constructor's callback, which queues it in pending_ under pendingLock_ and posts
 * kReportsMessage. The UI thread drains the queue in DeliverReports and routes each report by kind
 * to a handler that updates its row and the window state. Ticking rows enables the start button,
 * which opens a confirming tab; confirming marks the ticked rows waiting and starts their
 * downloads. Close, destroy and the destructor all stop the workers and drop queued reports.
 */
#include "windows/set_wnd.h"

#include <system_error>
#include <utility>

#include "platform/trace.h"
#include "profile/data_places.h"
#include "profile/json_file_store.h"
#include "ui/combo.h"
#include "ui/control.h"
#include "ui/list.h"
#include "ui/list_elements.h"
#include "ui/resource_manager.h"
#include "ui/tab_layout.h"
#include "windows/about_wnd.h"
#include "windows/language_list.h"
#include "windows/last_check.h"
#include "windows/msg_wnd.h"
#include "windows/update_check.h"
#include "windows/update_download.h"
#include "windows/update_info_list_item.h"

namespace nurak::ui {

namespace {

// The workers' reports are waiting (posted to the window).
constexpr uint32_t kReportsMessage = WM_USER + 0x193;
// Cleared the main window's new-version mark.
constexpr uint32_t kClearUpdateMarkMessage = 3094;

// Names of controls in the window's layout, looked up with FindControl or compared with a sender's
// name.
constexpr const char* kStartButton = "update_fw_and_ap";
constexpr const char* kConfirmButton = "update_OK_btn";
constexpr const char* kTabs = "get_update_tab_layout";
constexpr const char* kHint = "update_tishi_layout";
constexpr const char* kLanguageCombo = "Language_combox_info";
constexpr const char* kRowCheckBox = "check_name_select";

using update::UpdateReport;
using Item = CUpdateInfoListItemUI;

// The picture beside the status text, by window state.
const char* StateImage(int state) {
    // Checking, updates found and no connection all fall to the default picture; while checking,
    // SetState hides the image anyway and shows the ring.
    switch (state) {
        case CSetWnd::kStateAllCurrent:
        case CSetWnd::kStateDownloaded:
            return "images/update_ok.svg";
        case CSetWnd::kStateDownloading:
            return "images/update_download.svg";
        default:
            return "images/info.svg";
    }
}

// Returns a resource key, not text. For kStateAllCurrent, ShowStateText appends the last check
// date to the translated text of this key. The default covers kStateDownloaded and any other
// value.
const char* StateTextKey(int state) {
    switch (state) {
        case CSetWnd::kStateChecking:
            return "GetUpdateInfoText";
        case CSetWnd::kStateUpdatesFound:
            return "HaveUpdateInfoText";
        case CSetWnd::kStateNoConnection:
            return "NoUpdateInfoText";
        case CSetWnd::kStateDownloading:
            return "ISUpdateINGText";
        case CSetWnd::kStateAllCurrent:
            return "UpdateIsLastText";
        default:
            return "DownloadDoneInfoText";
    }
}

// Rows the user may tick and download (again).
bool Choosable(int status) {
    // A failed row counts as choosable, so a download that went wrong can be ticked and tried
    // again. Downloaded, current, checking and waiting rows cannot be chosen.
    return status == Item::kNewVersion || status == Item::kNewVersionToo || status == Item::kFailed;
}

}  // namespace

// With every option empty, the configured service, the cache's update folder, the user's check
// file and the shipped language list are used.
CSetWnd::CSetWnd() : CSetWnd(Options{}) {}

CSetWnd::CSetWnd(Options options)
    : options_(std::move(options)), jobs_([this](const UpdateReport& report) {
          bool wake = false;
          {
              const std::lock_guard<std::mutex> hold(pendingLock_);
              // A post is needed only when the queue was empty; otherwise a message is already on
              // its way, and DeliverReports takes the whole queue. For example, three quick
              // reports cause one post, and all three are handled together.
              wake = pending_.empty();
              pending_.push_back(report);
          }
          // One wake-up for a run of reports; the window takes them all.
          if (wake) ui::PostMessage(self_, kReportsMessage, 0, 0);
      }) {
    // An empty folder is kept for now and resolved in OnWindowInit. The check file is resolved
    // here because StartCheck passes it on.
    downloadFolder_ = options_.downloadFolder;
    lastCheckFile_ = options_.lastCheckFile.empty() ? update::LastCheckFile() : options_.lastCheckFile;
}

CSetWnd::~CSetWnd() {
    // Stops the workers even if the window never went through OnClose, so no report is queued for
    // an object that is gone.
    StopWorkers();
}

bool CSetWnd::WorkersIdle() const {
    const std::lock_guard<std::mutex> hold(pendingLock_);
    // pending_ is read under its lock, so reports that are queued but not yet delivered still
    // count as busy. When the workers have ended but DownloadsFinished has not been handled, this
    // returns false.
    return !jobs_.Checking() && !jobs_.Downloading() && pending_.empty();
}

void CSetWnd::SetDpi(int dpi) {
    // CMsgWnd holds the list of known DPIs.
    if (!CMsgWnd::IsSupportedDpi(dpi)) {
        trace::Write("SET_WND DPI SET ERROR");
        dpi = 96;
    }
    SetDPI(dpi);
}

void CSetWnd::SetUpdateEntries(const std::vector<update::UpdateEntry>& entries) {
    // Replaces any earlier list. AddRows builds rows in this order, so position k here becomes row
    // k of rows_.
    entries_.clear();
    for (const update::UpdateEntry& entry : entries)
        if (entry.version != 0) entries_.push_back(entry);
}

CUpdateInfoListItemUI* CSetWnd::Row(size_t index) const {
    // An index out of range gives null rather than failing.
    return index < rows_.size() ? rows_[index].item : nullptr;
}

// --- opening ---

void CSetWnd::InitWindow() {
    // Must come after the layout exists: Attach records the root's own background so it can
    // restore it later.
    skin_.Attach();
    // The cast leaves the pointer null if the control is missing or of another type; every user
    // checks for null.
    list_ = dynamic_cast<CListUI*>(FindControl("device_update_list_info"));
    languages_ = dynamic_cast<CComboUI*>(FindControl(kLanguageCombo));
    const CDPI* dpi = pm_.GetDPIObj();
    // Sizes the client area to the fixed layout size, scaled for the current DPI.
    ResizeClient(dpi->Scale(kWidth), dpi->Scale(kHeight));
}

void CSetWnd::Notify(TNotifyUI& msg) {
    // The windowinit notice can come more than once; OnWindowInit acts only on the first.
    if (msg.sType == "windowinit") {
        OnWindowInit();
        return;
    }
    CControlUI* sender = msg.pSender;
    // A row's check box changed: that row is repainted and the start button recomputed.
    if (msg.sType == "selectchanged" && sender != nullptr && sender->GetName() == kRowCheckBox) {
        if (Item* row = Item::RowOf(sender)) row->Invalidate();
        UpdateStartButton();
        return;
    }
    if (msg.sType == "itemselect" && sender != nullptr && sender->GetName() == kLanguageCombo) {
        // wParam carries the newly selected combo index.
        languageIndex_ = static_cast<int>(msg.wParam);
        // The main window applies and stores the choice, then tells the
        // open windows (3089 back to this one).
        if (mainWindow_ != 0) ui::PostMessage(mainWindow_, kLanguageChangedMessage, msg.wParam, 0);
        return;
    }
    WindowImplBase::Notify(msg);
}

void CSetWnd::OnWindowInit() {
    // Without this guard, a second init would add duplicate rows and start a second check.
    if (opened_) return;
    opened_ = true;
    // Must be set before StartCheck below, because the worker callback posts its reports to self_.
    self_ = GetHWND();
    FillLanguages();
    // The date of the previous answered check; nothing is written until
    // this one gets an answer.
    lastCheckDate_ = update::ReadLastCheckDate(lastCheckFile_).value_or(std::string());
    // A given folder is created along with its parents; a failure is only noted in error and does
    // not stop the opening.
    if (downloadFolder_.empty()) {
        downloadFolder_ = update::UpdateDownloadFolder();
    } else {
        std::error_code error;
        std::filesystem::create_directories(downloadFolder_, error);
    }
    // Order matters: the start button depends on the rows, and the check's reports name rows by
    // index.
    AddRows();
    UpdateStartButton();
    StartCheck();
}

void CSetWnd::FillLanguages() {
    // Without a combo, no language entries are added.
    if (languages_ == nullptr) return;
    const auto list = options_.languageConfig.empty() ? language::ReadLanguageList()
                                                      : language::ReadLanguageList(options_.languageConfig);
    // An unreadable list leaves the combo empty.
    if (!list) return;
    // Each entry's text is a resource key, so the combo follows language changes.
    for (const language::LanguageEntry& entry : *list) {
        auto* item = new CListLabelElementUI;
        item->SetResourceText(true);
        item->SetText(entry.textKey);
        languages_->Add(item);
    }
    // An index of -1, the default, leaves no item selected.
    if (languageIndex_ >= 0) languages_->SelectItem(languageIndex_, false, false);
}

void CSetWnd::AddRows() {
    // Report row numbers index rows_, so rows_ is rebuilt from entries_ in the same order.
    rows_.clear();
    if (list_ == nullptr) return;
    for (const update::UpdateEntry& entry : entries_) {
        auto* item = new Item;
        list_->Add(item);
        item->SetProductName(entry.displayName);
        // The program shows its printable version until the service answers.
        const bool program = entry.kind == 0;
        item->SetInstalledVersion(program && !entry.versionLabel.empty() ? entry.versionLabel
                                                                         : update::InstalledVersionText(entry));
        item->SetNewVersion({});
        item->SetStatus(Item::kChecking);
        // info stays empty until OnRowChecked fills it.
        rows_.push_back({entry, {}, item});
    }
}

void CSetWnd::StartCheck() {
    SetState(kStateChecking);
    // A serviceAddress that is set is used even if it is an empty string.
    const std::string address = options_.serviceAddress.value_or(update::ConfiguredServiceAddress());
    jobs_.StartCheck(entries_, address, lastCheckFile_);
}

// --- worker reports ---

void CSetWnd::DeliverReports() {
    // The queue is swapped out while the lock is held only briefly, and the handlers run without
    // the lock. A report that arrives meanwhile finds pending_ empty and posts a new message.
    std::deque<UpdateReport> reports;
    {
        const std::lock_guard<std::mutex> hold(pendingLock_);
        reports.swap(pending_);
    }
    for (const UpdateReport& report : reports) OnReport(report);
}

void CSetWnd::OnReport(const UpdateReport& report) {
    // Reports about the whole run may carry any row number, so item is used only by the kinds that
    // need it, and rows out of range are ignored.
    Item* item = report.row < rows_.size() ? rows_[report.row].item : nullptr;
    switch (report.kind) {
        case UpdateReport::Kind::RowChecked:
            OnRowChecked(report.row, report.info, report.answered);
            break;
        case UpdateReport::Kind::CheckFinished:
            OnCheckFinished();
            break;
        case UpdateReport::Kind::DownloadStarted:
            if (item != nullptr) item->SetStatus(Item::kDownloading);
            break;
        case UpdateReport::Kind::Progress:
            if (item == nullptr) break;
            // With a known total, done 512 of 2048 gives 512 * 100.0 / 2048 = 25 percent. Without
            // a total, the byte count is shown.
            if (report.total > 0)
                item->SetProgress(static_cast<int>(report.done * 100.0 / report.total));
            else
                item->SetProgressBytes(report.done);
            break;
        case UpdateReport::Kind::DownloadFinished:
            OnDownloadFinished(report.row, report.ok);
            break;
        case UpdateReport::Kind::DownloadsFinished:
            OnDownloadsFinished();
            break;
    }
}

void CSetWnd::OnRowChecked(size_t index, const update::UpdateInfo& result, bool answered) {
    if (index >= rows_.size()) return;
    ProductRow& row = rows_[index];
    Item* item = row.item;
    // The stored info keeps the entry's display name, not the name the service returned.
    row.info = result;
    row.info.name = row.entry.displayName;
    if (!answered) {
        // Not "up to date": nobody said so.
        item->SetNewVersion({});
        item->SetStatus(Item::kNoAnswer);
        return;
    }
    // An answered, current row shows no new version and gets no local file.
    const bool current = result.status == update::kUpdateCurrent;
    item->SetInstalledVersion(result.installedVersionText);
    item->SetNewVersion(current ? std::string() : result.newVersionText);
    item->SetDownloadAddress(result.downloadAddress);
    if (!current) {
        // Each row gets a file of its own, even when two offer the same name.
        std::vector<std::string> taken;
        for (const ProductRow& other : rows_)
            if (&other != &row && !other.info.localFile.empty())
                taken.push_back(std::filesystem::path(other.info.localFile).filename().string());
        const std::string name = update::UnusedDownloadName(
            update::DownloadFileName(result.downloadAddress, row.entry.displayName), taken);
        row.info.localFile = (downloadFolder_ / name).string();
        item->SetLocalFile(row.info.localFile);
    }
    // The service's status number becomes the row status unchanged.
    item->SetStatus(static_cast<int>(result.status));
}

void CSetWnd::OnCheckFinished() {
    bool found = false;
    // Nothing asked is nothing known.
    bool allAnswered = !rows_.empty();
    for (const ProductRow& row : rows_) {
        const int status = row.item->GetStatus();
        if (status == Item::kNoAnswer) allAnswered = false;
        if (status == Item::kCurrent || status == Item::kChecking || status == Item::kNoAnswer) continue;
        // Any other status, such as a new version, is ticked and made tickable, ready for the
        // start button.
        row.item->SetTickEnabled(true);
        row.item->SetTicked(true);
        found = true;
    }
    UpdateStartButton();
    if (found)
        SetState(kStateUpdatesFound);
    else if (!allAnswered)
        SetState(kStateNoConnection);
    else
        SetState(kStateAllCurrent);
}

void CSetWnd::StartDownloads() {
    std::vector<update::DownloadJob> jobs;
    for (size_t k = 0; k < rows_.size(); ++k) {
        const Item* item = rows_[k].item;
        // Only rows that the confirm click marked kWaiting are downloaded.
        if (item->GetStatus() != Item::kWaiting) continue;
        jobs.push_back({k, item->GetDownloadAddress(), item->GetLocalFile()});
    }
    // With nothing to download, or when jobs_ declines to start, the state and the button stay as
    // they were.
    if (jobs.empty() || !jobs_.StartDownloads(std::move(jobs))) return;
    SetState(kStateDownloading);
    UpdateStartButton();
}

void CSetWnd::OnDownloadFinished(size_t index, bool ok) {
    if (index >= rows_.size()) return;
    Item* item = rows_[index].item;
    std::error_code error;
    // A success report alone is not enough: the file must also exist as a regular file.
    if (ok && std::filesystem::is_regular_file(item->GetLocalFile(), error)) {
        item->SetStatus(Item::kDownloaded);
    } else {
        // Chosen again, it is downloaded again.
        item->SetStatus(Item::kFailed);
    }
}

void CSetWnd::OnDownloadsFinished() {
    bool downloaded = false;
    for (const ProductRow& row : rows_)
        if (row.item->GetStatus() == Item::kDownloaded) downloaded = true;
    // With no downloaded row, the window goes back to updates found, where the failed rows can be
    // chosen again.
    SetState(downloaded ? kStateDownloaded : kStateUpdatesFound);
    UpdateStartButton();
}

// --- state ---

void CSetWnd::SetState(int state) {
    state_ = state;
    // Either the ring or the image is shown: the ring only while checking.
    if (CControlUI* ring = FindControl("update_status_ring")) ring->SetVisible(state == kStateChecking);
    if (CControlUI* image = FindControl("update_status_image")) {
        image->SetVisible(state != kStateChecking);
        image->SetBkImage(StateImage(state));
    }
    ShowStateText();
    // Every switch to all current posts the main window's mark-clearing message again.
    if (state == kStateAllCurrent && mainWindow_ != 0) ui::PostMessage(mainWindow_, kClearUpdateMarkMessage, 0, 0);
}

void CSetWnd::ShowStateText() {
    CControlUI* text = FindControl("Update_Status_text");
    // A state of -1 means no state has been set yet, so nothing is written. This method also runs
    // on language change.
    if (text == nullptr || state_ < 0) return;
    if (state_ == kStateAllCurrent) {
        // Built from the current language: rebuilt when it changes.
        text->SetResourceText(false);
        text->SetText(lastCheckDate_.empty()
                          ? CResourceManager::GetInstance()->GetText("UpdateIsLastNoDateText")
                          : CResourceManager::GetInstance()->GetText(StateTextKey(state_)) + lastCheckDate_);
        return;
    }
    // Other states are shown as resource keys, which the control translates and keeps translated.
    text->SetResourceText(true);
    text->SetText(StateTextKey(state_));
}

void CSetWnd::UpdateStartButton() {
    bool ticked = false;
    // While a download runs, the button is hidden whatever is ticked.
    if (!jobs_.Downloading())
        for (const ProductRow& row : rows_)
            if (row.item->IsTicked() && Choosable(row.item->GetStatus())) ticked = true;
    if (CControlUI* button = FindControl(kStartButton)) {
        button->SetEnabled(ticked);
        button->SetVisible(ticked);
    }
}

// --- clicks ---

void CSetWnd::OnClick(TNotifyUI& msg) {
    CControlUI* sender = msg.pSender;
    if (sender == nullptr) return;
    const std::string& name = sender->GetName();
    // The later button also just closes the window.
    if (name == "closebtn" || name == "laterbtn") {
        Close(0);
    } else if (name == "set_in_update_wnd_btn") {
        // Hides the hint and sets the window back to its standard scaled size.
        if (CControlUI* hint = FindControl(kHint)) hint->SetVisible(false);
        const CDPI* dpi = pm_.GetDPIObj();
        ResizeClient(dpi->Scale(kWidth), dpi->Scale(kHeight));
    } else if (name == kStartButton) {
        // The start button only shows the confirming tab; downloads begin on confirm.
        if (auto* tabs = dynamic_cast<CTabLayoutUI*>(FindControl(kTabs))) tabs->SelectItem(1);
    } else if (name == kConfirmButton) {
        // A second confirm while downloads run is ignored.
        if (jobs_.Downloading()) return;
        for (const ProductRow& row : rows_) {
            Item* item = row.item;
            // Of the choosable rows, ticked ones are queued and unticked ones lose their tick box
            // for this run. Other rows are left as they are.
            if (!Choosable(item->GetStatus())) continue;
            if (item->IsTicked())
                item->SetStatus(Item::kWaiting);
            else
                item->SetTickEnabled(false);
        }
        // The start button is disabled before the view returns to the list tab.
        if (CControlUI* start = FindControl(kStartButton)) start->SetEnabled(false);
        if (auto* tabs = dynamic_cast<CTabLayoutUI*>(FindControl(kTabs))) tabs->SelectItem(0);
        StartDownloads();
    } else if (name == Item::kOpenButton) {
        // The row's Open button opens the file itself, and its folder button opens the containing
        // folder.
        OpenRowFile(sender, false);
    } else if (name == Item::kFolderButton) {
        OpenRowFile(sender, true);
    } else if (name == "menubtn" || name == "homepage_btn") {
        // Nothing.
    } else {
        // The zoom buttons.
        WindowImplBase::OnClick(msg);
    }
}

void CSetWnd::OpenRowFile(CControlUI* sender, bool folder) {
    Item* item = Item::RowOf(sender);
    // Only a downloaded row has a file to open.
    if (item == nullptr || item->GetStatus() != Item::kDownloaded) return;
    const std::filesystem::path& file = item->GetLocalFile();
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        // Gone since (cleaned away): it can be downloaded again.
        item->SetStatus(Item::kFailed);
        // The row is ticked again and the button recomputed, so a single click can fetch the file
        // anew.
        item->SetTicked(true);
        UpdateStartButton();
        return;
    }
    const std::filesystem::path target = folder ? file.parent_path() : file;
    // An opener given in the options replaces the desktop handler. A failure is only traced.
    const bool opened = options_.opener ? options_.opener(target) : platform::OpenWithDesktop(target);
    if (!opened) trace::Write("cannot open " + target.string());
}

// --- closing and messages ---

void CSetWnd::StopWorkers() {
    // Stopping comes first: clearing first would let a worker that is still running queue more. A
    // reports message already posted then finds an empty queue.
    jobs_.Stop();
    const std::lock_guard<std::mutex> hold(pendingLock_);
    pending_.clear();
}

intptr_t CSetWnd::OnClose(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled) {
    // Never refused: a download in progress is cut short, its part removed.
    StopWorkers();
    return WindowImplBase::OnClose(uMsg, wParam, lParam, bHandled);
}

intptr_t CSetWnd::OnDestroy(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled) {
    // The cached controls are dropped before the base tears down the layout, so nothing uses them
    // afterwards.
    StopWorkers();
    list_ = nullptr;
    languages_ = nullptr;
    const intptr_t result = WindowImplBase::OnDestroy(uMsg, wParam, lParam, bHandled);
    // The rows went with the layout.
    rows_.clear();
    return result;
}

intptr_t CSetWnd::OnSysCommand(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled) {
    // Win32 uses the low four bits of wParam internally, so they are masked off before the
    // comparison.
    if ((wParam & 0xFFF0) == SC_CLOSE) {
        // Ends this window only; the program goes on.
        Close(0);
        bHandled = true;
        return 0;
    }
    return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
}

intptr_t CSetWnd::HandleCustomMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled) {
    // Assumed handled; only the default case below clears the flag again.
    bHandled = true;
    switch (uMsg) {
        case kReportsMessage:
            DeliverReports();
            return 0;
        case kLanguageChangedMessage:
            // The status text is rebuilt because its date variant is not resource text, and the
            // whole window is repainted in the new language.
            ShowStateText();
            pm_.Invalidate();
            return 0;
        case WM_DPICHANGED:
            // In Win32, the low word of wParam is the new DPI and lParam points to the rectangle
            // suggested for it.
            SetDpi(static_cast<int>(wParam & 0xFFFF));
            pm_.ResetDPIAssets();
            if (const auto* suggested = reinterpret_cast<const UiRect*>(lParam)) MoveWindow(*suggested);
            return 0;
        default:
            break;
    }
    bHandled = false;
    return 0;
}

}  // namespace nurak::ui
