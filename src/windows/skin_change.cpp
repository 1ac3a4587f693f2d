/*
 * Keeps every window's background in step with one user choice, and stores that choice.
 * ObserverImpl is a process-wide list of receivers that also remembers the last choice broadcast.
 * Each CSkinFollower registers when built, records its root's own colour and picture in Attach,
 * and on each broadcast applies a colour, a picture, or its own background. A chosen picture is
 * checked by Probe for size and readability. ImportBackgroundImage then crops it to the main
 * window's shape, re-encodes it under a name made from a hash of its content and deletes earlier
 * imports. StoreSkin and LoadStoredSkin write and read the choice in the SKINIMAGE settings
 * section, and loading falls back to DefaultSkin whenever the stored choice cannot be used.
 */
#include "windows/skin_change.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <system_error>

#include "platform/file_io.h"
#include "platform/trace.h"
#include "platform/user_dirs.h"
#include "platform/user_settings.h"
#include "ui/attribute_text.h"
#include "ui/control.h"
#include "ui/paint_manager.h"

namespace nurak::ui {

namespace {

// Setting keys. FLAGS is "0" for the default, "1" for a picture and "2" for a colour, as StoreSkin
// writes them.
constexpr const char* kSection = "SKINIMAGE";
constexpr const char* kFlags = "FLAGS";
constexpr const char* kImage = "IMAGE";
constexpr const char* kColour = "COLOR";
constexpr const char* kImportPrefix = "background-";

// The area is multiplied in 64 bits, so two large sides cannot overflow int.
bool TooLarge(QSize size) {
    return size.width() > kMaxBackgroundSide || size.height() > kMaxBackgroundSide ||
           int64_t{size.width()} * size.height() > kMaxBackgroundPixels;
}

// Compared with the lower-case format names that QImageReader reports.
bool IsVector(const QByteArray& format) {
    return format == "svg" || format == "svgz";
}

// Checks the file and decodes it; the picture goes to `out` when asked for.
BackgroundCheck Probe(const std::string& image, QImage* out) {
    const std::string path = CPaintManagerUI::ResolveSkinFile(image);
    // An empty resolved path means the skin lookup found no file.
    if (path.empty()) return BackgroundCheck::Missing;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return BackgroundCheck::Missing;
    // The byte size is checked before anything is decoded, so an oversized file is never read into
    // memory.
    const std::uintmax_t bytes = std::filesystem::file_size(path, error);
    if (error) return BackgroundCheck::Unreadable;
    if (bytes > kMaxBackgroundBytes) return BackgroundCheck::TooLarge;
    QImageReader reader(QString::fromStdString(path));
    // Applies the orientation stored in the file, so the size checks and the crop use the upright
    // picture.
    reader.setAutoTransform(true);
    if (!reader.canRead()) return BackgroundCheck::Unreadable;
    const QSize size = reader.size();
    if (IsVector(reader.format())) {
        // Drawings are drawn at the window's size; only their sample here is bounded.
        if (size.isValid() && (size.width() > kStoredBackgroundWidth || size.height() > kStoredBackgroundHeight))
            reader.setScaledSize(size.scaled(kStoredBackgroundWidth, kStoredBackgroundHeight, Qt::KeepAspectRatio));
    } else if (size.isValid() && TooLarge(size)) {
        return BackgroundCheck::TooLarge;
    }
    QImage decoded = reader.read();
    if (decoded.isNull()) return BackgroundCheck::Unreadable;
    // Formats that tell no size before decoding.
    if (!IsVector(reader.format()) && TooLarge(decoded.size())) return BackgroundCheck::TooLarge;
    // A null out means the caller only checks the file, and the decoded picture is dropped.
    if (out != nullptr) *out = std::move(decoded);
    return BackgroundCheck::Usable;
}

// The middle of the picture in the main window's shape, at most the stored size.
QImage FitToWindowShape(const QImage& image) {
    const int64_t w = image.width();
    const int64_t h = image.height();
    QRect crop = image.rect();
    // Compares aspect ratios by cross-multiplying in 64 bits, with no division. A picture wider
    // than the stored shape keeps its full height and a centred strip h * width / height wide; a
    // taller one keeps its full width. The max with 1 keeps a very thin picture from giving an
    // empty crop.
    if (w * kStoredBackgroundHeight > h * kStoredBackgroundWidth) {
        const int width = static_cast<int>(std::max<int64_t>(1, h * kStoredBackgroundWidth / kStoredBackgroundHeight));
        crop = QRect(static_cast<int>((w - width) / 2), 0, width, static_cast<int>(h));
    } else {
        const int height = static_cast<int>(std::max<int64_t>(1, w * kStoredBackgroundHeight / kStoredBackgroundWidth));
        crop = QRect(0, static_cast<int>((h - height) / 2), static_cast<int>(w), height);
    }
    QImage cut = image.copy(crop);
    // Only shrinks; a crop smaller than the stored size keeps its own size.
    if (cut.width() > kStoredBackgroundWidth || cut.height() > kStoredBackgroundHeight)
        cut = cut.scaled(kStoredBackgroundWidth, kStoredBackgroundHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return cut;
}

uint64_t Fnv1a(const QByteArray& bytes) {
    // Each byte is folded in by xor, then multiply. Equal encoded pictures give equal hashes, so
    // importing the same picture again reuses one file name.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

void RemoveOtherImports(const std::filesystem::path& folder, const std::filesystem::path& keep) {
    std::error_code error;
    // With the error_code form, a folder that cannot be listed gives an empty loop. Removal errors
    // are ignored too.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kImportPrefix, 0) != 0 || entry.path() == keep) continue;
        if (!entry.is_regular_file(error)) continue;
        std::filesystem::remove(entry.path(), error);
    }
}

}  // namespace

// ---- announcing ------------------------------------------------------------

ObserverImpl& ObserverImpl::Instance() {
    // A function-local static, built on first use and shared by every window.
    static ObserverImpl observer;
    return observer;
}

void ObserverImpl::AddReceiver(ReceiverImpl* receiver) {
    // Null and repeated receivers are ignored, so each is called at most once per broadcast.
    if (receiver != nullptr && std::find(receivers_.begin(), receivers_.end(), receiver) == receivers_.end())
        receivers_.push_back(receiver);
}

void ObserverImpl::RemoveReceiver(ReceiverImpl* receiver) {
    receivers_.erase(std::remove(receivers_.begin(), receivers_.end(), receiver), receivers_.end());
}

void ObserverImpl::Broadcast(const SkinChangedParam& param) {
    // Stored before delivery, so a follower that attaches later still picks up the latest choice.
    current_ = param;
    // A receiver may come or go while the news goes round: each one still
    // listening gets it once.
    const std::vector<ReceiverImpl*> snapshot = receivers_;
    for (ReceiverImpl* receiver : snapshot) {
        if (std::find(receivers_.begin(), receivers_.end(), receiver) == receivers_.end()) continue;
        const SkinChangedParam copy = param;
        receiver->OnSkinChanged(copy);
    }
}

// ---- one window ------------------------------------------------------------

CSkinFollower::CSkinFollower(CPaintManagerUI& manager) : manager_(manager) {
    // Registered at once, but OnSkinChanged does nothing until Attach has recorded the root.
    ObserverImpl::Instance().AddReceiver(this);
}

CSkinFollower::~CSkinFollower() {
    // Unregistering keeps broadcasts from reaching a follower that is gone.
    ObserverImpl::Instance().RemoveReceiver(this);
}

void CSkinFollower::Attach() {
    root_ = manager_.GetRoot();
    if (root_ == nullptr) return;
    // The layout's own background, restored whenever the choice is the default or its picture
    // cannot be named.
    ownColour_ = root_->GetBkColor();
    ownImage_ = root_->GetBkImage();
    OnSkinChanged(ObserverImpl::Instance().Current());
}

void CSkinFollower::OnSkinChanged(const SkinChangedParam& param) {
    CControlUI* root = manager_.GetRoot();
    // The window's layout is gone (closing) or was never attached.
    if (root == nullptr || root != root_) return;
    // A colour choice wins over any picture, and the picture is cleared.
    if (param.colourFlag != 0) {
        root->SetBkColor(param.colour);
        root->SetBkImage({});
    } else if (param.image.empty()) {
        root->SetBkColor(ownColour_);
        root->SetBkImage(ownImage_);
    } else if (const auto image = BackgroundImageString(param.image)) {
        // The layout's colour stays under the picture: should it fail to
        // load, the window still has its own background.
        root->SetBkColor(ownColour_);
        root->SetBkImage(*image);
    } else {
        root->SetBkColor(ownColour_);
        root->SetBkImage(ownImage_);
    }
    // Each path repaints the window.
    manager_.Invalidate();
}

// ---- pictures --------------------------------------------------------------

std::optional<std::string> BackgroundImageString(const std::string& path) {
    // Empty paths and paths with a backslash are refused. The path is wrapped in the quote it does
    // not contain: a'b becomes file="a'b", and c:/x.png becomes file='c:/x.png'. A path with both
    // kinds of quote cannot be wrapped.
    if (path.empty() || path.find('\\') != std::string::npos) return std::nullopt;
    const bool single = path.find('\'') != std::string::npos;
    const bool dbl = path.find('"') != std::string::npos;
    if (single && dbl) return std::nullopt;
    const char quote = single ? '"' : '\'';
    return std::string("file=") + quote + path + quote;
}

// Short descriptions used in trace messages. The final return covers values outside the
// enumeration.
const char* BackgroundCheckText(BackgroundCheck check) {
    switch (check) {
        case BackgroundCheck::Usable:
            return "usable";
        case BackgroundCheck::Missing:
            return "no such file";
        case BackgroundCheck::TooLarge:
            return "too large";
        case BackgroundCheck::Unreadable:
            return "not a picture that can be read";
        case BackgroundCheck::NotPortable:
            return "a path a layout cannot name";
    }
    return "unknown";
}

BackgroundCheck CheckBackgroundImage(const std::string& image) {
    // A path that a layout attribute cannot hold is refused before the disk is touched.
    if (!BackgroundImageString(image)) return BackgroundCheck::NotPortable;
    return Probe(image, nullptr);
}

std::filesystem::path ImportedBackgroundFolder() {
    return platform::DataHome() / platform::kProductTitle / "skin";
}

ImportedBackground ImportBackgroundImage(const std::string& chosen) {
    ImportedBackground result;
    QImage picture;
    // The same checks as CheckBackgroundImage, but the decoded picture is kept.
    result.check = Probe(chosen, &picture);
    if (result.check != BackgroundCheck::Usable) return result;
    const QImage fitted = FitToWindowShape(picture);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Pictures with transparency are saved as PNG at its default setting; others as JPG at quality
    // 90.
    const bool png = fitted.hasAlphaChannel();
    if (!fitted.save(&buffer, png ? "PNG" : "JPG", png ? -1 : 90)) {
        result.check = BackgroundCheck::Unreadable;
        return result;
    }
    const std::filesystem::path folder = ImportedBackgroundFolder();
    char name[64];
    // For example, background- followed by 16 lower-case hex digits of the hash and .jpg or .png.
    std::snprintf(name, sizeof name, "%s%016" PRIx64 ".%s", kImportPrefix, Fnv1a(bytes), png ? "png" : "jpg");
    const std::filesystem::path target = folder / name;
    if (!BackgroundImageString(target.string())) {
        result.check = BackgroundCheck::NotPortable;
        return result;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // A failed write leaves the earlier imports in place, because they are removed only after this
    // succeeds.
    if (error || !platform::ReplaceFileContents(target, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())))) {
        trace::Write("cannot keep the background picture in " + folder.string());
        result.check = BackgroundCheck::Unreadable;
        return result;
    }
    RemoveOtherImports(folder, target);
    // path is filled only on success; every failure returns with it empty.
    result.path = target.string();
    return result;
}

// ---- the stored choice -----------------------------------------------------

bool StoreSkin(const SkinChangedParam& param, const std::filesystem::path& settingsFile) {
    platform::UserSettings settings(settingsFile);
    settings.Load();
    bool ok = true;
    // Each choice writes its flag and removes the keys of the other choices, so no stale value is
    // left.
    if (param.colourFlag != 0) {
        ok = settings.Set(kSection, kFlags, "2") && settings.Set(kSection, kColour, FormatColor(param.colour));
        settings.Remove(kSection, kImage);
    } else if (!param.image.empty()) {
        ok = settings.Set(kSection, kFlags, "1") && settings.Set(kSection, kImage, param.image);
        settings.Remove(kSection, kColour);
    } else {
        ok = settings.Set(kSection, kFlags, "0");
        settings.Remove(kSection, kImage);
        settings.Remove(kSection, kColour);
    }
    // Succeeds only if every Set and the Save succeed.
    return ok && settings.Save();
}

bool StoreSkin(const SkinChangedParam& param) {
    return StoreSkin(param, platform::UserSettingsPath());
}

SkinChangedParam LoadStoredSkin(const std::filesystem::path& settingsFile) {
    platform::UserSettings settings(settingsFile);
    if (!settings.Load()) return DefaultSkin();
    // A missing flag is treated as the default.
    const std::string flags = settings.Get(kSection, kFlags).value_or("0");
    if (flags == "1") {
        const std::string image = settings.Get(kSection, kImage).value_or("");
        if (image.empty()) return DefaultSkin();
        // The stored picture is checked again on each load, because the file may have changed or
        // gone since it was chosen.
        const BackgroundCheck check = CheckBackgroundImage(image);
        if (check != BackgroundCheck::Usable) {
            trace::Write("background picture " + image + ": " + BackgroundCheckText(check) + "; the default is shown");
            return DefaultSkin();
        }
        SkinChangedParam param;
        param.image = image;
        return param;
    }
    if (flags == "2") {
        // A colour that cannot be parsed falls back to the default.
        const auto colour = ParseColor(settings.Get(kSection, kColour).value_or(""));
        if (!colour) return DefaultSkin();
        SkinChangedParam param;
        param.colourFlag = 1;
        param.colour = *colour;
        return param;
    }
    // Any other flag value means the default.
    return DefaultSkin();
}

SkinChangedParam LoadStoredSkin() {
    return LoadStoredSkin(platform::UserSettingsPath());
}

}  // namespace nurak::ui
