// The main window's language (message 3089 from the settings window) and
// background (the skin frame under the title bar's skin button): applied to
// every open window at once and found again at the next start.

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window_fixture.h"
#include "platform/user_settings.h"
#include "support/file_text.h"
#include "support/ui_harness.h"
#include "ui/attribute_text.h"
#include "ui/container.h"
#include "ui/file_dialogs.h"
#include "ui/list.h"
#include "ui/tab_layout.h"
#include "windows/about_wnd.h"
#include "windows/language_fonts.h"
#include "windows/language_list.h"
#include "windows/skin_change.h"

namespace nurak::app {
namespace {

using nurak::testing::ReadFileText;
using nurak::testing::UiDriver;
using nurak::testing::WriteFileText;

// Indexes into the shipped language list, sent as the message's first parameter.
constexpr int kChinese = 0;  // the shipped list's indexes
constexpr int kEnglish = 1;
// An ARGB value, used to tell a chosen colour from the window's default and to check a reset.
constexpr ui::UiColor kMainColour = 0xFF17181C;  // the main window's own background

// Every control named `name` below `root`, in layout order.
void Collect(ui::CControlUI* root, const std::string& name, std::vector<ui::CControlUI*>& out) {
    // Depth first, with a parent listed before its children. Names match without regard to case,
    // and only containers are searched further.
    if (root == nullptr) return;
    if (ui::EqualsNoCase(root->GetName(), name)) out.push_back(root);
    if (auto* box = dynamic_cast<ui::CContainerUI*>(root))
        for (int i = 0; i < box->GetCount(); ++i) Collect(box->GetItemAt(i), name, out);
}

class LanguageSkinTest : public MainWindowTest {
  protected:
    // The file dialog provider is reset first, because the shown providers capture the test's
    // locals by reference. English is loaded after the base teardown, so each test starts from the
    // same language whatever the last one chose.
    void TearDown() override {
        ui::ResetFileDialogProvider();
        MainWindowTest::TearDown();
        // The next test starts in English, as the fixture's suite did.
        ui::CResourceManager::GetInstance()->LoadLanguage("lang/en.xml");
    }

    // Destroys the window and processes events so the destruction is handled before the object is
    // released. English is loaded before Open, so any other language seen afterwards must come
    // from the stored settings.
    void Restart() {
        window_->DestroyWindow();
        QApplication::processEvents();
        window_.reset();
        // The new window must find its language by itself.
        ASSERT_TRUE(ui::CResourceManager::GetInstance()->LoadLanguage("lang/en.xml"));
        Open();
    }

    std::filesystem::path SettingsFile() const { return platform::UserSettingsPath(); }
    ui::CControlUI* Root() { return window_->GetPaintManager().GetRoot(); }
    // A missing control yields a text naming it, so a failed comparison shows which control was
    // absent instead of dereferencing null.
    std::string Tip(const char* name) {
        ui::CControlUI* c = window_->FindControl(name);
        return c != nullptr ? c->GetToolTip() : "(no " + std::string(name) + ")";
    }

    // The skin frame opened by a click on the skin button.
    ui::WindowImplBase& OpenFrame() {
        UiDriver::Click(window_->FindControl("skinbtn"));
        EXPECT_NE(window_->SkinFrame(), 0u);
        auto* frame = dynamic_cast<ui::WindowImplBase*>(ui::CWindowWnd::FromHandle(window_->SkinFrame()));
        EXPECT_NE(frame, nullptr);
        return *frame;
    }
    // The frame holds several controls with the same name, such as the colour and picture
    // swatches, so every match is collected in layout order.
    std::vector<ui::CControlUI*> FrameControls(ui::WindowImplBase& frame, const std::string& name) {
        std::vector<ui::CControlUI*> out;
        Collect(frame.GetPaintManager().GetRoot(), name, out);
        return out;
    }
    // `which` picks the nth match in layout order, and the ASSERT makes sure that many exist.
    void ClickInFrame(ui::WindowImplBase& frame, const std::string& name, size_t which = 0) {
        const auto controls = FrameControls(frame, name);
        ASSERT_GT(controls.size(), which) << name;
        frame.GetPaintManager().SendNotify(controls[which], "click");
        QApplication::processEvents();
    }
    // A hidden or missing status reads as empty, the same as having no message.
    std::string FrameStatus(ui::WindowImplBase& frame) {
        ui::CControlUI* status = frame.FindControl("skin_status");
        return status != nullptr && status->IsVisible() ? status->GetText() : std::string();
    }
};

TEST_F(LanguageSkinTest, AChosenLanguageReTextsEveryOpenWindowAndTheKeyListAtOnce) {
    devices::CTavrinoxMouseDevice& mouse = OpenWithMouse();
    ASSERT_FALSE(mouse.KeyButtons().empty());
    auto* keyList = dynamic_cast<ui::CListUI*>(window_->FindControl("device_setkeyinfo_list"));
    ASSERT_NE(keyList, nullptr);
    // The name is read again on each call, so the same lambda shows the text after a language
    // change.
    const auto firstKeyName = [&] {
        auto* row = dynamic_cast<ui::CContainerUI*>(keyList->GetItemAt(0));
        return row != nullptr && row->GetCount() > 0 ? row->GetItemAt(0)->GetText() : std::string("(no row)");
    };
    // A second window, owned by the main window, so the test can see that windows other than the
    // main one are re-texted too.
    ui::CAboutWnd about;
    ASSERT_NE(about.Create(window_->GetHWND(), "  ", ui::WS_POPUP, ui::WS_EX_TOOLWINDOW, 0, 0, 800, 572), 0u);
    // Set once: after the language changes, only the label's prefix may change, while "Ver1.2"
    // stays.
    about.SetVersionText("Ver1.2");
    const auto aboutVersion = [&] { return about.FindControl("software_ver_label")->GetText(); };
    ui::WindowImplBase& frame = OpenFrame();
    const auto frameReset = [&] { return frame.FindControl("skin_reset")->GetText(); };

    // TearDown of the previous test leaves English loaded, so this is the starting state.
    EXPECT_EQ(window_->LanguageIndex(), kEnglish);
    EXPECT_EQ(Tip("skinbtn"), "Background");
    EXPECT_EQ(firstKeyName(), "Left button");
    // rfind with position 0 is a prefix test: the tooltip must begin with the key's name and a
    // colon.
    EXPECT_EQ(mouse.KeyButtons()[0]->GetToolTip().rfind("Left button:", 0), 0u) << mouse.KeyButtons()[0]->GetToolTip();
    EXPECT_EQ(aboutVersion(), "Software version: Ver1.2");
    EXPECT_EQ(frameReset(), "Default background");

    // What the settings window sends.
    window_->SendMessage(ui::kLanguageChangedMessage, kChinese, 0);
    EXPECT_EQ(window_->LanguageIndex(), kChinese);
    EXPECT_EQ(Tip("skinbtn"), "背景");
    EXPECT_EQ(Tip("closebtn"), "关闭");
    EXPECT_EQ(firstKeyName(), "左键");
    EXPECT_EQ(mouse.KeyButtons()[0]->GetToolTip().rfind("左键:", 0), 0u) << mouse.KeyButtons()[0]->GetToolTip();
    EXPECT_EQ(aboutVersion(), "软件版本：Ver1.2");
    EXPECT_EQ(frameReset(), "默认背景");
    // Every window writes in a face that has the characters.
    const std::string chinese = language::InstalledFamilyFor(language::FontFace::SimplifiedChinese);
    EXPECT_EQ(window_->GetPaintManager().GetFontSpec(0).face, chinese);
    EXPECT_EQ(about.GetPaintManager().GetFontSpec(3).face, chinese);
    // The stored language value follows each choice: "2052" for this one and "1033" after going
    // back to English.
    EXPECT_EQ(language::StoredLanguageValue(), "2052");

    window_->SendMessage(ui::kLanguageChangedMessage, kEnglish, 0);
    EXPECT_EQ(Tip("skinbtn"), "Background");
    EXPECT_EQ(firstKeyName(), "Left button");
    EXPECT_EQ(aboutVersion(), "Software version: Ver1.2");
    EXPECT_EQ(window_->GetPaintManager().GetFontSpec(0).face, "");
    EXPECT_EQ(language::StoredLanguageValue(), "1033");
    about.DestroyWindow();
}

TEST_F(LanguageSkinTest, TheFirstChoiceIsStoredWithoutASettingsFileAndComesBackAtTheNextStart) {
    Open();
    // Starting without a choice stores nothing: the desktop's language may still change.
    EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
    window_->SendMessage(ui::kLanguageChangedMessage, kChinese, 0);
    // The first choice creates the settings file with a LANGUAGE line.
    EXPECT_NE(ReadFileText(SettingsFile()).find("LANGUAGE=2052"), std::string::npos) << ReadFileText(SettingsFile());

    // Restart loads English before opening, so the Chinese seen after it comes from the file
    // written above.
    Restart();
    EXPECT_EQ(window_->LanguageIndex(), kChinese);
    EXPECT_EQ(Tip("skinbtn"), "背景");
    EXPECT_EQ(window_->GetPaintManager().GetFontSpec(0).face,
              language::InstalledFamilyFor(language::FontFace::SimplifiedChinese));
}

TEST_F(LanguageSkinTest, AnUnreadableLanguageListKeepsTheStoredChoice) {
    nurak::testing::TempDir shipped{"nurak-app-shipped"};
    // A truncated JSON array, so the shipped language list cannot be parsed.
    WriteFileText(shipped.path() / "DefaultData" / "Language.config", "{\"Language\": [");
    profile::SetShippedDataFolder(shipped.path());
    WriteFileText(SettingsFile(), "[General]\nLANGUAGE=2052\n");
    Open();
    // With no readable list the English choice cannot be stored, so the file keeps the earlier
    // choice byte for byte.
    window_->SendMessage(ui::kLanguageChangedMessage, kEnglish, 0);
    // The real data folder is restored before the check, so the tests that follow read the shipped
    // list.
    profile::SetShippedDataFolder(NURAK_SOURCE_DIR "/data");
    EXPECT_EQ(ReadFileText(SettingsFile()), "[General]\nLANGUAGE=2052\n");
}

TEST_F(LanguageSkinTest, TheSkinFrameOpensUnderItsButtonAndAColourOrPictureStaysAcrossARestart) {
    Open();
    ui::CControlUI* button = window_->FindControl("skinbtn");
    ASSERT_NE(button, nullptr);
    QTest::qWait(200);  // the window has been fitted to the screen
    const ui::UiRect screen = window_->GetScreenWorkArea();
    // Keeps the window's size and puts its top 10 pixels below the top of the work area.
    const auto moveMainTo = [&](int left) {
        const ui::UiRect r = window_->GetWindowRect();
        window_->MoveWindow({left, screen.top + 10, left + r.width(), screen.top + 10 + r.height()});
        QApplication::processEvents();
    };
    // The button near the screen's right edge: the frame stays on the screen.
    moveMainTo(screen.right - button->GetPos().right + 40);
    {
        const ui::UiRect placed = OpenFrame().GetWindowRect();
        EXPECT_EQ(placed.right, screen.right);
        // Closed so that the next OpenFrame builds a new frame at the new place.
        ui::CWindowWnd::FromHandle(window_->SkinFrame())->DestroyWindow();
    }
    // Puts the button's right edge at screen.left + 596, which leaves room for the frame to line
    // up with it.
    moveMainTo(screen.left + 300 - button->GetPos().right + 296);
    ui::WindowImplBase& frame = OpenFrame();
    // Right edges lined up, the frame's top at the button's bottom.
    const ui::UiRect owner = window_->GetWindowRect();
    const ui::UiRect placed = frame.GetWindowRect();
    // Button positions are relative to the window, so the owner's left and top are added to them.
    EXPECT_EQ(placed.right, owner.left + button->GetPos().right);
    EXPECT_EQ(placed.top, owner.top + button->GetPos().bottom);
    // A second click while it is open opens no second frame.
    const ui::WindowHandle first = window_->SkinFrame();
    window_->OpenSkinFrame();
    EXPECT_EQ(window_->SkinFrame(), first);

    ClickInFrame(frame, "skin_color");
    EXPECT_EQ(dynamic_cast<ui::CTabLayoutUI*>(frame.FindControl("skin_tab"))->GetCurSel(), 1);
    const auto colours = FrameControls(frame, "skin_color_btn");
    ASSERT_GE(colours.size(), 2u);
    // The second swatch is used, and it is checked to differ from the default, so the later checks
    // show a real change.
    const ui::UiColor chosen = colours[1]->GetBkColor();
    ASSERT_NE(chosen, kMainColour);
    ClickInFrame(frame, "skin_color_btn", 1);
    EXPECT_EQ(Root()->GetBkColor(), chosen);
    // Choosing a colour clears any picture.
    EXPECT_EQ(Root()->GetBkImage(), "");

    Restart();
    EXPECT_EQ(Root()->GetBkColor(), chosen);

    ui::WindowImplBase& again = OpenFrame();
    ClickInFrame(again, "skin_image");
    const auto pictures = FrameControls(again, "skin_image_btn");
    ASSERT_GE(pictures.size(), 2u);
    // A swatch's picture path is its user data. The root shows it in the form file='path'.
    const std::string picture = pictures[1]->GetUserData();
    ClickInFrame(again, "skin_image_btn", 1);
    EXPECT_EQ(Root()->GetBkImage(), "file='" + picture + "'");
    // A window opened now shows it too.
    ui::CAboutWnd about;
    ASSERT_NE(about.Create(window_->GetHWND(), "  ", ui::WS_POPUP, ui::WS_EX_TOOLWINDOW, 0, 0, 800, 572), 0u);
    EXPECT_EQ(about.GetPaintManager().GetRoot()->GetBkImage(), "file='" + picture + "'");
    about.DestroyWindow();

    Restart();
    EXPECT_EQ(Root()->GetBkImage(), "file='" + picture + "'");

    // The reset restores the default colour with no picture, and it lasts across a restart.
    ClickInFrame(OpenFrame(), "skin_reset");
    EXPECT_EQ(Root()->GetBkColor(), kMainColour);
    EXPECT_EQ(Root()->GetBkImage(), "");
    Restart();
    EXPECT_EQ(Root()->GetBkColor(), kMainColour);
    EXPECT_EQ(Root()->GetBkImage(), "");
}

TEST_F(LanguageSkinTest, TheFrameStaysAliveWhileItsFileDialogHasTheFocus) {
    Open();
    ui::WindowImplBase& frame = OpenFrame();
    const ui::WindowHandle handle = window_->SkinFrame();
    // A real PNG, saved in the test's config folder, for the dialog to return.
    QImage image(640, 400, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    const std::filesystem::path picture = config_.path() / "holiday.png";
    ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));

    ui::WindowHandle dialogOwner = 0;
    bool aliveDuringDialog = false;
    ui::FileDialogProvider provider;
    // Stands in for the file dialog. It records the owner, deactivates the frame as a dialog
    // taking the focus would, and pumps events for 50 (the predicate never ends the wait). It
    // notes whether the frame still exists and then returns the picture's path.
    provider.open = [&](ui::WindowHandle owner, const std::string&, const std::vector<ui::FileFilter>&) {
        dialogOwner = owner;
        // The dialog takes the focus from the frame while events go on.
        ui::SendMessage(handle, ui::WM_ACTIVATE, 0, 0);
        SpinUntil([] { return false; }, 50);
        aliveDuringDialog = ui::CWindowWnd::FromHandle(handle) != nullptr;
        return std::optional<std::string>(picture.string());
    };
    ui::SetFileDialogProvider(provider);
    ClickInFrame(frame, "skin_Custom");
    QApplication::processEvents();

    // The dialog is owned by the frame, and the frame is the same one after the dialog closes.
    EXPECT_EQ(dialogOwner, handle);
    EXPECT_TRUE(aliveDuringDialog);
    ASSERT_EQ(window_->SkinFrame(), handle);
    // The picture is the user's copy, in the window's shape.
    const ui::SkinChangedParam stored = ui::LoadStoredSkin();
    ASSERT_FALSE(stored.image.empty());
    EXPECT_EQ(std::filesystem::path(stored.image).parent_path(), ui::ImportedBackgroundFolder());
    EXPECT_EQ(Root()->GetBkImage(), "file='" + stored.image + "'");

    // Once the dialog is gone, losing the focus closes the frame.
    ui::SendMessage(handle, ui::WM_ACTIVATE, 0, 0);
    // Without a dialog open, losing the focus closes the frame, and the main window's frame handle
    // goes back to 0.
    EXPECT_TRUE(SpinUntil([&] { return window_->SkinFrame() == 0; }));
}

TEST_F(LanguageSkinTest, APictureThatCannotBeUsedLeavesTheBackgroundAndSaysWhy) {
    Open();
    const std::filesystem::path notPicture = config_.path() / "notes.png";
    // A file named like a PNG that holds only text.
    WriteFileText(notPicture, "shopping list");
    const std::filesystem::path huge = config_.path() / "huge.png";
    {
        QImage small(8, 8, QImage::Format_RGB32);
        small.fill(Qt::red);
        ASSERT_TRUE(small.save(QString::fromStdString(huge.string())));
        // A valid 8×8 PNG grown to one byte over the limit, so only its size can make it fail.
        std::filesystem::resize_file(huge, ui::kMaxBackgroundBytes + 1);
    }
    struct Case {
        std::filesystem::path file;
        const char* status;
    };
    const Case cases[] = {
        {notPicture, "This picture cannot be used."},
        {huge, "This picture is too large."},
    };
    // Each case gets its own provider and its own frame.
    for (const Case& c : cases) {
        ui::FileDialogProvider provider;
        provider.open = [&](ui::WindowHandle, const std::string&, const std::vector<ui::FileFilter>&) {
            return std::optional<std::string>(c.file.string());
        };
        ui::SetFileDialogProvider(provider);
        ui::WindowImplBase& frame = OpenFrame();
        ClickInFrame(frame, "skin_Custom");
        EXPECT_EQ(FrameStatus(frame), c.status) << c.file;
        EXPECT_EQ(Root()->GetBkColor(), kMainColour) << c.file;
        EXPECT_EQ(Root()->GetBkImage(), "") << c.file;
        // A failed picture stores nothing, so no settings file appears.
        EXPECT_FALSE(std::filesystem::exists(SettingsFile())) << c.file;
        // The status is translated again on a language change, and then English is restored for
        // the next check.
        window_->SendMessage(ui::kLanguageChangedMessage, kChinese, 0);
        EXPECT_NE(FrameStatus(frame), c.status) << "the reason follows the language";
        window_->SendMessage(ui::kLanguageChangedMessage, kEnglish, 0);
        // The frame is closed and the settings file removed, since the language change wrote it.
        // This lets the next case's "no settings file" check start clean.
        ui::CWindowWnd::FromHandle(window_->SkinFrame())->DestroyWindow();
        std::filesystem::remove(SettingsFile());
    }

    // A stored picture that is gone by the next start.
    WriteFileText(SettingsFile(), "[SKINIMAGE]\nFLAGS=1\nIMAGE=" + (config_.path() / "gone.png").string() + "\n");
    Restart();
    EXPECT_EQ(Root()->GetBkColor(), kMainColour);
    EXPECT_EQ(Root()->GetBkImage(), "");
}

}  // namespace
}  // namespace nurak::app
