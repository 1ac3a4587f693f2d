#pragma once

// The settings window: the interface language, and the update state of the
// program and of each connected device, whose installers it downloads on
// request. A downloaded installer is never started here: its row offers to
// open the file or its folder with the desktop's handler. The check and the
// downloads run on workers that touch no control; closing the window stops
// them at once and leaves no partial file under an installer's name.

#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_open.h"
#include "ui/window_impl_base.h"
#include "windows/skin_change.h"
#include "windows/update_entry.h"
#include "windows/update_jobs.h"

namespace nurak::ui {

class CComboUI;
class CListUI;
class CUpdateInfoListItemUI;

class CSetWnd : public WindowImplBase {
  public:
    static constexpr int kWidth = 630;
    static constexpr int kHeight = 500;

    // Window states, shown by the ring, the image and the status text.
    enum State : int {
        kStateChecking = 0,
        kStateUpdatesFound = 1,
        kStateNoConnection = 2,  // some or all products could not be checked
        kStateDownloading = 3,
        kStateAllCurrent = 4,
        kStateDownloaded = 5,  // the downloads are over; files wait to be opened
    };

    struct Options {
        // The update service; unset: the configured one.
        std::optional<std::string> serviceAddress;
        // Where installers go; empty: the cache's update folder.
        std::filesystem::path downloadFolder;
        // "updatetime.config"; empty: the one in the user's data folder.
        std::filesystem::path lastCheckFile;
        // "Language.config"; empty: the shipped one.
        std::filesystem::path languageConfig;
        // Opens a file or folder for the user; empty: the desktop's handler.
        platform::DesktopOpener opener;
    };

    CSetWnd();
    explicit CSetWnd(Options options);
    ~CSetWnd() override;

    // Before the window opens: the main window (told of a language choice
    // with message 3089), the language shown as chosen, the DPI and the
    // products (entries without an installed version are left out).
    void SetMainWindow(WindowHandle window) { mainWindow_ = window; }
    void SetLanguageIndex(int index) { languageIndex_ = index; }
    int GetLanguageIndex() const { return languageIndex_; }
    // A DPI the window does not know is reported and 96 used.
    void SetDpi(int dpi);
    void SetUpdateEntries(const std::vector<update::UpdateEntry>& entries);

    // --- what the window shows (tests look) ---
    int GetState() const { return state_; }
    size_t RowCount() const { return rows_.size(); }
    CUpdateInfoListItemUI* Row(size_t index) const;
    // The date of the previous answered check, as read at opening.
    const std::string& LastCheckDate() const { return lastCheckDate_; }
    // Neither the check nor a download runs.
    bool WorkersIdle() const;
    const std::filesystem::path& DownloadFolder() const { return downloadFolder_; }

  protected:
    std::string GetWindowClassName() const override { return "SetWnd"; }
    std::string GetSkinFile() override { return "setwnd.xml"; }
    void InitWindow() override;
    void Notify(TNotifyUI& msg) override;
    void OnClick(TNotifyUI& msg) override;
    intptr_t OnClose(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled) override;
    intptr_t OnDestroy(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled) override;
    intptr_t OnSysCommand(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled) override;
    intptr_t HandleCustomMessage(uint32_t uMsg, uintptr_t wParam, intptr_t lParam, bool& bHandled) override;

  private:
    struct ProductRow {
        update::UpdateEntry entry;
        update::UpdateInfo info;
        CUpdateInfoListItemUI* item = nullptr;
    };

    void OnWindowInit();
    void FillLanguages();
    void AddRows();
    void StartCheck();
    // Worker reports, on the UI thread.
    void DeliverReports();
    void OnReport(const update::UpdateReport& report);
    void OnRowChecked(size_t row, const update::UpdateInfo& info, bool answered);
    void OnCheckFinished();
    void OnDownloadFinished(size_t row, bool ok);
    void OnDownloadsFinished();
    void StartDownloads();
    void OpenRowFile(CControlUI* sender, bool folder);
    void SetState(int state);
    void ShowStateText();
    // "update_fw_and_ap" enabled and shown while some row is ticked and no
    // download runs.
    void UpdateStartButton();
    void StopWorkers();

    Options options_;
    WindowHandle mainWindow_ = 0;
    int languageIndex_ = -1;
    int state_ = -1;
    std::string lastCheckDate_;
    std::filesystem::path downloadFolder_;
    std::filesystem::path lastCheckFile_;
    std::vector<update::UpdateEntry> entries_;
    std::vector<ProductRow> rows_;
    bool opened_ = false;
    // The window's handle for the workers: set before they start.
    WindowHandle self_ = 0;

    CListUI* list_ = nullptr;
    CComboUI* languages_ = nullptr;
    // The background the user chose for every window.
    CSkinFollower skin_{pm_};

    // Reports wait here between the workers and the UI thread.
    mutable std::mutex pendingLock_;
    std::deque<update::UpdateReport> pending_;
    // Last: stopped (and joined) before the rest goes.
    update::UpdateJobs jobs_;
};

}  // namespace nurak::ui
