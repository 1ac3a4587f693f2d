#pragma once

// The window background the user picks in the skin frame: the announcement
// of a choice to the windows that follow it, the choice kept in the user
// settings for the next start, and the checks an image passes before it
// becomes a background.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ui/ui_types.h"

namespace nurak::ui {

class CControlUI;
class CPaintManagerUI;

// One background choice.
struct SkinChangedParam {
    uint8_t colourFlag = 0;  // 1: a background colour; 0: a background image
    UiColor colour = 0;      // 0xAARRGGBB
    std::string image;       // a path or a skin-relative name; empty: the window's own background
    bool operator==(const SkinChangedParam&) const = default;
};

// The window's own background (the layout's).
inline SkinChangedParam DefaultSkin() {
    return {};
}

class ReceiverImpl {
  public:
    virtual ~ReceiverImpl() = default;
    virtual void OnSkinChanged(const SkinChangedParam& param) = 0;
};

// The process-wide announcer (UI thread only).
class ObserverImpl {
  public:
    static ObserverImpl& Instance();

    void AddReceiver(ReceiverImpl* receiver);
    void RemoveReceiver(ReceiverImpl* receiver);
    // Hands a copy to every receiver, and keeps it for windows opened later.
    void Broadcast(const SkinChangedParam& param);
    const SkinChangedParam& Current() const { return current_; }

  private:
    std::vector<ReceiverImpl*> receivers_;
    SkinChangedParam current_;
};

// Gives one window the chosen background: its root control takes the
// colour, or the picture over the layout's colour, or its own background
// back. The window holds one and calls Attach once its layout is built.
class CSkinFollower : public ReceiverImpl {
  public:
    explicit CSkinFollower(CPaintManagerUI& manager);
    ~CSkinFollower() override;
    CSkinFollower(const CSkinFollower&) = delete;
    CSkinFollower& operator=(const CSkinFollower&) = delete;

    // Remembers the root's own background and shows the current choice.
    void Attach();
    void OnSkinChanged(const SkinChangedParam& param) override;

  private:
    CPaintManagerUI& manager_;
    CControlUI* root_ = nullptr;
    UiColor ownColour_ = 0;
    std::string ownImage_;
};

// The image string that draws a file over a whole control; nullopt for a
// path the image string grammar cannot carry (both kinds of quote, or a
// backslash, which reads as a folder separator).
std::optional<std::string> BackgroundImageString(const std::string& path);

// Limits of a background picture: larger ones are refused rather than held
// decoded in every window.
inline constexpr std::uintmax_t kMaxBackgroundBytes = 64u * 1024u * 1024u;
inline constexpr int kMaxBackgroundSide = 16384;
inline constexpr int64_t kMaxBackgroundPixels = 60'000'000;
// A chosen picture is kept at most this large (twice the main window's base
// size), cut to the main window's shape.
inline constexpr int kStoredBackgroundWidth = 2000;
inline constexpr int kStoredBackgroundHeight = 1280;

enum class BackgroundCheck {
    Usable,
    Missing,      // no regular file there
    TooLarge,     // beyond the byte or pixel limits
    Unreadable,   // not a picture, damaged, or cannot be read
    NotPortable,  // a path the image string cannot carry
};
const char* BackgroundCheckText(BackgroundCheck check);

// Whether a picture (a path, or a name in the skin folder) can be a
// background: within the limits, and decodable.
BackgroundCheck CheckBackgroundImage(const std::string& image);

// A picture the user picked, cut to the main window's shape, scaled down to
// the stored size and written to the user's data folder. The copy's path,
// or nullopt with the reason. Copies made earlier are removed.
struct ImportedBackground {
    std::optional<std::string> path;
    BackgroundCheck check = BackgroundCheck::Usable;
};
ImportedBackground ImportBackgroundImage(const std::string& chosen);
// $XDG_DATA_HOME/<product title>/skin
std::filesystem::path ImportedBackgroundFolder();

// The choice in the user settings (section "SKINIMAGE": "FLAGS" 0 the
// window's own background, 1 an image ("IMAGE"), 2 a colour ("COLOR",
// #AARRGGBB)). False when the settings file could not be written.
bool StoreSkin(const SkinChangedParam& param, const std::filesystem::path& settingsFile);
bool StoreSkin(const SkinChangedParam& param);
// The stored choice, or the default when none is stored, the stored one is
// malformed, or its image can no longer be used.
SkinChangedParam LoadStoredSkin(const std::filesystem::path& settingsFile);
SkinChangedParam LoadStoredSkin();

}  // namespace nurak::ui
