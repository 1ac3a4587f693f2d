// Backgrounds: the announcement to the windows, the checks of a picture,
// the copy of the user's own picture and the choice kept in the settings.

#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <filesystem>
#include <string>
#include <vector>

#include "support/file_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "ui/attribute_text.h"
#include "ui/paint_manager.h"
#include "windows/skin_change.h"

namespace nurak::ui {
namespace {

using nurak::testing::ReadFileText;
using nurak::testing::WriteFileText;

constexpr UiColor kLayoutColour = 0xFF112233;
const char* const kLayout = R"(<Window size="200,100"><VerticalLayout bkcolor="#FF112233" bkimage="images/logo.svg"/></Window>)";

class SkinTest : public ::testing::Test {
  protected:
    // Relative pictures such as "images/logo.svg" and "skins/dusk.svg" are looked up under the
    // source tree's skin folder set here.
    void SetUp() override { CPaintManagerUI::SetResourcePath(NURAK_SOURCE_DIR "/skin"); }
    // The observer is one shared instance that keeps the last choice for windows opened later, so
    // each test ends by announcing the default skin and the next test starts from the layout's own
    // look.
    void TearDown() override { ObserverImpl::Instance().Broadcast(DefaultSkin()); }

    // A picture file of the test's own.
    std::string Picture(const char* name, int w, int h, QImage::Format format = QImage::Format_RGB32,
                        const char* type = "PNG") {
        // A solid fill keeps the file small; the format and type parameters let cases ask for
        // one-bit pictures or JPEG.
        QImage image(w, h, format);
        image.fill(Qt::darkCyan);
        const std::filesystem::path file = dir_.path() / name;
        EXPECT_TRUE(image.save(QString::fromStdString(file.string()), type)) << name;
        return file.string();
    }

    nurak::testing::TempDir dir_;
    // Members are built in declaration order, so dir_ already exists when its path is read here;
    // XDG_DATA_HOME points into the temporary folder for the whole test.
    nurak::testing::ScopedEnv dataHome_{"XDG_DATA_HOME", (dir_.path() / "data").c_str()};
};

TEST_F(SkinTest, EveryFollowingWindowTakesTheChoiceAndALaterWindowTheCurrentOne) {
    nurak::testing::LayoutWindow first(kLayout);
    // The follower is built before Open and attached after it, once the window has a root control.
    CSkinFollower firstSkin(first.GetPaintManager());
    ASSERT_TRUE(first.Open());
    firstSkin.Attach();
    CControlUI* root = first.GetPaintManager().GetRoot();

    SkinChangedParam colour;
    // A colour choice replaces the root's colour and clears its picture, as the next two checks
    // show.
    colour.colourFlag = 1;
    colour.colour = 0xFF203040;
    ObserverImpl::Instance().Broadcast(colour);
    EXPECT_EQ(root->GetBkColor(), 0xFF203040u);
    EXPECT_EQ(root->GetBkImage(), "");

    // Opened after the choice: it shows it from the start.
    nurak::testing::LayoutWindow second(kLayout);
    CSkinFollower secondSkin(second.GetPaintManager());
    ASSERT_TRUE(second.Open());
    secondSkin.Attach();
    // The second window shows the colour at Attach, without any new announcement.
    EXPECT_EQ(second.GetPaintManager().GetRoot()->GetBkColor(), 0xFF203040u);

    SkinChangedParam picture;
    picture.image = "skins/dusk.svg";
    ObserverImpl::Instance().Broadcast(picture);
    for (auto* window : {&first, &second}) {
        CControlUI* r = window->GetPaintManager().GetRoot();
        // A picture choice becomes an image string, so the plain path is wrapped as file='…'.
        EXPECT_EQ(r->GetBkImage(), "file='skins/dusk.svg'");
        // The layout's colour stays beneath the picture.
        EXPECT_EQ(r->GetBkColor(), kLayoutColour);
    }

    // The default skin restores both of the layout's own attributes: its colour and
    // "images/logo.svg".
    ObserverImpl::Instance().Broadcast(DefaultSkin());
    EXPECT_EQ(root->GetBkColor(), kLayoutColour);
    EXPECT_EQ(root->GetBkImage(), "images/logo.svg");

    // A window that is gone hears nothing; the others go on.
    second.DestroyWindow();
    // Only the first window is still attached; destroying the second must not make the
    // announcement fail.
    ObserverImpl::Instance().Broadcast(colour);
    EXPECT_EQ(root->GetBkColor(), 0xFF203040u);
    first.DestroyWindow();
}

TEST_F(SkinTest, AReceiverThatLeavesDuringTheNewsIsNotCalledAgain) {
    // a removes b while it handles the news; b sits later in the list and must not be reached in
    // that same announcement.
    struct Counting : ReceiverImpl {
        int calls = 0;
        ReceiverImpl* removes = nullptr;
        void OnSkinChanged(const SkinChangedParam&) override {
            ++calls;
            if (removes != nullptr) ObserverImpl::Instance().RemoveReceiver(removes);
        }
    };
    Counting a;
    Counting b;
    a.removes = &b;
    ObserverImpl::Instance().AddReceiver(&a);
    ObserverImpl::Instance().AddReceiver(&b);
    // Adding the same receiver twice still calls it once.
    ObserverImpl::Instance().AddReceiver(&a);  // once only
    ObserverImpl::Instance().Broadcast(DefaultSkin());
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 0);
    // a lives on the stack and the observer outlives it, so it is taken out here; b was already
    // removed by a.
    ObserverImpl::Instance().RemoveReceiver(&a);
}

TEST_F(SkinTest, PicturesArePickedByWhatTheyAreAndHowLargeTheyAre) {
    // The .png name does not make a picture; the check reads the content and reports Unreadable.
    const std::string text = (dir_.path() / "notes.png").string();
    WriteFileText(text, "not a picture at all");
    const std::string truncated = Picture("truncated.png", 300, 200);
    {
        // Noise does not compress: half the file lacks real picture data.
        QImage noisy(300, 200, QImage::Format_RGB32);
        for (int y = 0; y < noisy.height(); ++y)
            for (int x = 0; x < noisy.width(); ++x) noisy.setPixel(x, y, static_cast<QRgb>((x * 7919u) ^ (y * 104729u)));
        noisy.save(QString::fromStdString(truncated), "PNG");
        std::filesystem::resize_file(truncated, std::filesystem::file_size(truncated) / 2);
    }
    // Larger than the byte limit: only the first bytes are a picture's.
    const std::string huge = Picture("huge.png", 10, 10);
    // The padding after the valid PNG makes only the byte count too large, not the picture.
    std::filesystem::resize_file(huge, kMaxBackgroundBytes + 1);

    struct Case {
        const char* what;
        std::string image;
        BackgroundCheck check;
    };
    // One-bit pixels keep the 8000 by 8000 and the very tall files small, so only their sides or
    // pixel count trip the limit. The two path cases name files that do not exist and still expect
    // NotPortable, so the path is judged before the file is looked for.
    const Case cases[] = {
        {"small picture", Picture("ok.png", 320, 200), BackgroundCheck::Usable},
        {"JPEG", Picture("ok.jpg", 64, 40, QImage::Format_RGB32, "JPG"), BackgroundCheck::Usable},
        {"drawing of the skin", "skins/ocean.svg", BackgroundCheck::Usable},
        {"missing", (dir_.path() / "gone.png").string(), BackgroundCheck::Missing},
        {"a folder", dir_.path().string(), BackgroundCheck::Missing},
        {"not a picture", text, BackgroundCheck::Unreadable},
        {"damaged", truncated, BackgroundCheck::Unreadable},
        {"too many bytes", huge, BackgroundCheck::TooLarge},
        {"one side too long", Picture("tall.png", 1, kMaxBackgroundSide + 1, QImage::Format_Mono),
         BackgroundCheck::TooLarge},
        {"too many pixels", Picture("wide.png", 8000, 8000, QImage::Format_Mono), BackgroundCheck::TooLarge},
        {"both quotes in the path", (dir_.path() / "it's \"x\".png").string(), BackgroundCheck::NotPortable},
        {"a backslash in the path", (dir_.path() / "a\\b.png").string(), BackgroundCheck::NotPortable},
    };
    // The second call only feeds the failure message with readable text.
    for (const Case& c : cases)
        EXPECT_EQ(CheckBackgroundImage(c.image), c.check)
            << c.what << ": " << BackgroundCheckText(CheckBackgroundImage(c.image));
}

TEST_F(SkinTest, APicturePathBecomesAnImageStringWithTheQuoteItAllows) {
    // Single quotes are the default; an apostrophe switches to double quotes, an '=' needs
    // nothing, and a path with both quotes or an empty path gives no string.
    EXPECT_EQ(BackgroundImageString("/home/u/a b.png"), "file='/home/u/a b.png'");
    EXPECT_EQ(BackgroundImageString("/home/u/it's.png"), "file=\"/home/u/it's.png\"");
    EXPECT_EQ(BackgroundImageString("/x/a=b.png"), "file='/x/a=b.png'");
    EXPECT_EQ(BackgroundImageString("/x/'\".png"), std::nullopt);
    EXPECT_EQ(BackgroundImageString(""), std::nullopt);
}

TEST_F(SkinTest, AnOwnPictureIsCutToTheWindowShapeScaledAndKeptAsACopy) {
    struct Case {
        const char* what;
        int w, h;
        QImage::Format format;
        QSize copy;
        const char* extension;
    };
    // The crops keep a width-to-height ratio of 1.5625. For 4000x1000: 1000 × 1.5625 = 1562.5,
    // giving 1562x1000. For 800x1600: 800 / 1.5625 = 512. 3000x1920 already has that shape and is
    // only scaled. A 1x1 picture is not enlarged. Opaque copies become .jpg and copies with alpha
    // become .png.
    const Case cases[] = {
        {"wide opaque photo, cut at the sides", 4000, 1000, QImage::Format_RGB32, {1562, 1000}, ".jpg"},
        {"tall picture with alpha, cut above and below", 800, 1600, QImage::Format_ARGB32, {800, 512}, ".png"},
        {"large, scaled down", 3000, 1920, QImage::Format_RGB32, {kStoredBackgroundWidth, kStoredBackgroundHeight},
         ".jpg"},
        {"tiny", 1, 1, QImage::Format_RGB32, {1, 1}, ".jpg"},
    };
    std::string previous;
    for (const Case& c : cases) {
        // Every case writes the same source name, replacing the previous source.
        const std::string source = Picture("source.png", c.w, c.h, c.format);
        const ImportedBackground imported = ImportBackgroundImage(source);
        ASSERT_TRUE(imported.path) << c.what << ": " << BackgroundCheckText(imported.check);
        const std::filesystem::path copy = *imported.path;
        EXPECT_EQ(copy.parent_path(), ImportedBackgroundFolder()) << c.what;
        EXPECT_EQ(copy.extension(), c.extension) << c.what;
        EXPECT_EQ(QImageReader(QString::fromStdString(copy.string())).size(), c.copy) << c.what;
        EXPECT_EQ(CheckBackgroundImage(copy.string()), BackgroundCheck::Usable) << c.what;
        // The earlier copy made room for this one; the source is untouched.
        if (!previous.empty() && previous != copy.string()) {
            EXPECT_FALSE(std::filesystem::exists(previous)) << c.what;
        }
        EXPECT_TRUE(std::filesystem::exists(source)) << c.what;
        previous = copy.string();
    }
    const std::string text = (dir_.path() / "notes.png").string();
    WriteFileText(text, "no picture");
    // A refused import gives no path and the reason; the copy from the last good import remains.
    const ImportedBackground refused = ImportBackgroundImage(text);
    EXPECT_FALSE(refused.path);
    EXPECT_EQ(refused.check, BackgroundCheck::Unreadable);
    // The last good copy stays.
    EXPECT_TRUE(std::filesystem::exists(previous));
}

TEST_F(SkinTest, TheChoiceIsStoredAndComesBackUnlessItCanNoLongerBeUsed) {
    const std::filesystem::path settings = dir_.path() / "config" / "settings.ini";
    const std::string own = Picture("own.png", 200, 128);

    SkinChangedParam colour;
    colour.colourFlag = 1;
    colour.colour = 0xFF172033;
    SkinChangedParam shipped;
    shipped.image = "skins/forest.svg";
    SkinChangedParam mine;
    mine.image = own;
    // Every kind of choice must come back equal to what was stored: a colour, a shipped drawing,
    // an own picture and the default.
    for (const SkinChangedParam& param : {colour, shipped, mine, DefaultSkin()}) {
        ASSERT_TRUE(StoreSkin(param, settings)) << param.image;
        EXPECT_EQ(LoadStoredSkin(settings), param) << param.image;
    }
    ASSERT_TRUE(StoreSkin(shipped, settings));
    EXPECT_NE(ReadFileText(settings).find("[SKINIMAGE]\nFLAGS=1\nIMAGE=skins/forest.svg\n"), std::string::npos)
        << ReadFileText(settings);
    ASSERT_TRUE(StoreSkin(DefaultSkin(), settings));
    // The default stores no IMAGE key.
    EXPECT_EQ(ReadFileText(settings).find("IMAGE="), std::string::npos) << ReadFileText(settings);

    struct Case {
        const char* what;
        std::string text;
    };
    const Case fallbacks[] = {
        {"picture gone", "[SKINIMAGE]\nFLAGS=1\nIMAGE=" + (dir_.path() / "gone.png").string() + "\n"},
        {"picture damaged", "[SKINIMAGE]\nFLAGS=1\nIMAGE=" + settings.string() + "\n"},
        {"no picture named", "[SKINIMAGE]\nFLAGS=1\n"},
        {"colour malformed", "[SKINIMAGE]\nFLAGS=2\nCOLOR=blue\n"},
        {"unknown flag", "[SKINIMAGE]\nFLAGS=7\nCOLOR=#FF000000\n"},
        {"nothing stored", "[General]\nLANGUAGE=1033\n"},
    };
    for (const Case& c : fallbacks) {
        WriteFileText(settings, c.text);
        EXPECT_EQ(LoadStoredSkin(settings), DefaultSkin()) << c.what;
    }
    // A settings file that does not exist also yields the default.
    EXPECT_EQ(LoadStoredSkin(dir_.path() / "none.ini"), DefaultSkin());

    // Other settings survive a stored choice.
    WriteFileText(settings, "[General]\nLANGUAGE=2052\n");
    ASSERT_TRUE(StoreSkin(colour, settings));
    // The existing section is kept, a blank line follows it, and the colour is written as
    // #AARRGGBB under FLAGS=2.
    EXPECT_EQ(ReadFileText(settings), "[General]\nLANGUAGE=2052\n\n[SKINIMAGE]\nFLAGS=2\nCOLOR=#FF172033\n");
}

}  // namespace
}  // namespace nurak::ui
