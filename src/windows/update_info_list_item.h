#pragma once

// One row of the settings window's update list: a product, its installed
// and offered versions and where its update stands. The content is the
// skin's row layout; the status decides which parts show and in which
// colours. A downloaded row offers to open the file or its folder: the
// program itself never starts what it downloaded.

#include <filesystem>
#include <string>

#include "ui/list_elements.h"

namespace nurak::ui {

class CCheckBoxUI;
class CProgressUI;

class CUpdateInfoListItemUI : public CListContainerElementUI {
  public:
    static constexpr const char* kClassName = "UpdateInfoListItemUI";
    static constexpr const char* kItemLayout = "XML\\CustomControlXML\\device_Update_list_item.xml";
    static constexpr int kRowHeight = 50;
    // Names of the row's two file buttons.
    static constexpr const char* kOpenButton = "update_open_btn";
    static constexpr const char* kFolderButton = "update_folder_btn";

    // Where a row's update stands.
    enum Status : int {
        kChecking = 0,
        kNewVersion = 1,
        kNewVersionToo = 2,
        kWaiting = 3,       // chosen, its download comes next
        kDownloading = 4,
        kDownloaded = 5,
        kInstalling = 6,
        kCurrent = 7,
        kFailed = 8,        // the download failed; it may be chosen again
        kNoAnswer = 9,      // the service could not be asked or said nothing
    };

    CUpdateInfoListItemUI();
    ~CUpdateInfoListItemUI() override;

    std::string GetClass() const override;
    void* GetInterface(std::string_view name) override;
    void DoInit() override;
    // While the pointer is over a row that is not ticked, the row has a border.
    void PaintBorder(QPainter& painter) override;

    // Why the row layout could not be built; empty when it was.
    const std::string& GetLayoutError() const { return layoutError_; }

    void SetProductName(const std::string& name);
    std::string GetProductName() const;
    void SetInstalledVersion(const std::string& text);
    std::string GetInstalledVersion() const;
    // Hidden while empty.
    void SetNewVersion(const std::string& text);
    std::string GetNewVersion() const;

    int GetStatus() const { return status_; }
    // Shows the status's text, parts and colours; the status the row has
    // already changes nothing.
    void SetStatus(int status);

    // The download's share, 0-100, shown as "N%".
    void SetProgress(int percent);
    // Bytes so far when the size is unknown, shown as "N KB".
    void SetProgressBytes(double bytes);
    int GetProgress() const;
    std::string GetProgressText() const;

    bool IsTicked() const;
    // Ticks or clears the check box; `notify` sends "selectchanged".
    void SetTicked(bool ticked, bool notify = false);
    bool IsTickEnabled() const;
    void SetTickEnabled(bool enabled);

    // The installer's address (the row's user data) and where it is stored.
    const std::string& GetDownloadAddress() const { return GetUserData(); }
    void SetDownloadAddress(const std::string& address) { SetUserData(address); }
    const std::filesystem::path& GetLocalFile() const { return localFile_; }
    void SetLocalFile(const std::filesystem::path& file) { localFile_ = file; }

    // Parts, for the window and tests; nullptr when the layout lacks them.
    CCheckBoxUI* CheckBox() const { return check_; }
    CControlUI* Part(const std::string& name) const;
    // The row's own control (or this) that `control` is part of.
    static CUpdateInfoListItemUI* RowOf(CControlUI* control);

  private:
    void ApplyStatus();

    std::string layoutError_;
    int status_ = -1;
    std::filesystem::path localFile_;
    CCheckBoxUI* check_ = nullptr;
    CControlUI* oldRev_ = nullptr;
    CControlUI* newRev_ = nullptr;
    CControlUI* statusText_ = nullptr;
    CProgressUI* progress_ = nullptr;
    CControlUI* progressValue_ = nullptr;
    CControlUI* doneMark_ = nullptr;
    CControlUI* openButton_ = nullptr;
    CControlUI* folderButton_ = nullptr;
};

}  // namespace nurak::ui
