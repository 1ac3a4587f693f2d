// nurak: the configuration program's window. One instance runs per user; a
// second start brings the first to the front and ends.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "app/app_options.h"
#include "app/main_wnd.h"
#include "controls/register_controls.h"
#include "devices/ui/register_device_controls.h"
#include "panels/register_panels.h"
#include "platform/single_instance.h"
#include "platform/trace.h"
#include "profile/data_places.h"
#include "ui/paint_manager.h"
#include "ui/resource_manager.h"
#include "ui/skin_folder.h"
#include "ui/ui_application.h"
#include "ui/window_messages.h"
#include "windows/language_list.h"

namespace {

using namespace nurak;

constexpr const char* kProductTitle = "Brakk 400100 Gaming Mouse";
// Every start of the program uses this name, which is how a second start finds the first.
constexpr const char* kInstanceName = "ORVEN_NURAK";

// Any of the three, set and non-empty, counts. A platform chosen through QT_QPA_PLATFORM passes
// even without an X or Wayland display.
bool HaveDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

// Where the skin is: beside the shipped data when a data folder was given
// and holds one, else where the program is installed or built.
std::filesystem::path SkinFolder() {
    // The error_code overload turns a missing or unreadable folder into false instead of an
    // exception.
    std::error_code error;
    const std::filesystem::path besideData = profile::ShippedDataFolder() / "skin";
    if (std::filesystem::is_regular_file(besideData / "res.xml", error)) return besideData;
    return ui::DefaultSkinFolder();
}

}  // namespace

int main(int argc, char** argv) {
    // Qt's options are taken out only for the program's own parser; argc and argv reach the
    // application object below unchanged. Example: "nurak -style fusion --trace" parses as "nurak
    // --trace".
    const std::vector<const char*> own = app::WithoutQtOptions(argc, argv);
    const app::AppOptions options = app::ParseAppOptions(static_cast<int>(own.size()), own.data());
    switch (options.action) {
        case app::AppOptions::Action::Help:
            std::fputs(app::AppUsageText().c_str(), stdout);
            return 0;
        case app::AppOptions::Action::Version:
            std::printf("%s\n", app::AppVersionText().c_str());
            return 0;
        case app::AppOptions::Action::Error:
            std::fprintf(stderr, "nurak: %s (see nurak --help)\n", options.error.c_str());
            // Exit code 2 marks a command-line mistake; the runtime failures below return 1.
            return 2;
        case app::AppOptions::Action::Run:
            break;
    }
    // Applied before SkinFolder runs, so --data-dir also decides where the skin is looked for.
    app::ApplyAppOptions(options);
    // Help and version were answered above, so they work in a terminal without a display.
    if (!HaveDisplay()) {
        std::fprintf(stderr,
                     "nurak: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                     "use nurakctl to set up a device from a terminal\n");
        return 1;
    }

    // Registered before the single-instance check, because the listener started at the end posts
    // this message.
    const uint32_t bringToFront = app::BringToFrontMessage();
    if (trace::Enabled()) trace::Write("软件标示：" + std::to_string(bringToFront));

    platform::SingleInstance instance(kInstanceName);
    const platform::SingleInstance::Role role = instance.Acquire();
    switch (role) {
        case platform::SingleInstance::Role::Secondary:
            // The running instance is asked to come to the front, with this start's activation
            // token. This start ends with 0 either way.
            if (!instance.Activate(platform::ActivationTokenFromEnvironment()))
                std::fprintf(stderr, "nurak: already running, but the running program did not answer\n");
            return 0;
        case platform::SingleInstance::Role::Failed:
            // Better two windows than none.
            std::fprintf(stderr, "nurak: cannot tell whether another instance runs: %s\n", instance.error().c_str());
            // The role stays Failed, so no listener is started for later starts and none is
            // stopped at the end.
            break;
        case platform::SingleInstance::Role::Primary:
            break;
    }

    // The desktop entry the window belongs to: Wayland shells take its name and icon from there.
    QGuiApplication::setDesktopFileName(QStringLiteral(NURAK_APP_ID));
    // The full argv goes here, so Qt still reads its own options.
    ui::UiApplication application(argc, argv);
    ui::CPaintManagerUI::SetInstance();
    ui::CPaintManagerUI::SetResourceType(1);
    // Chosen after ApplyAppOptions has set the shipped data folder.
    const std::filesystem::path skin = SkinFolder();
    if (trace::Enabled())
        trace::Write("skin: " + skin.string() + "; shipped data: " + profile::ShippedDataFolder().string());
    ui::CPaintManagerUI::SetResourcePath(skin.string());
    ui::CResourceManager* resources = ui::CResourceManager::GetInstance();
    if (!resources->LoadResource("res.xml")) {
        std::fprintf(stderr, "nurak: cannot read the skin in %s: %s\n", skin.c_str(), resources->LastError().c_str());
        // No window can be built without the skin resources, so this failure ends the program. A
        // missing language file below only prints a message.
        return 1;
    }
    // The main window applies the language again with its fonts; its
    // layout is built in it from the start.
    const std::string language = language::StartupLanguageFile();
    if (!resources->LoadLanguage(language)) std::fprintf(stderr, "nurak: cannot read %s\n", language.c_str());

    controls::RegisterSystemControls();
    devices::RegisterDeviceControls();
    panels::RegisterPanelControls();
    // The third of these names is the same as kLightingRequestName.
    for (const char* name : {"{4695579F-999A-41d4-9FAF-EFFCE93EBF15}", "{4695579F-999A-41d4-9FAF-EFFCE93EBF16}",
                             "{4695579F-999A-41d4-9FAF-EFFCE93EBF17}"})
        ui::RegisterWindowMessage(name);

    app::CMainWnd window;
    // Made at 800 by 572; the fit timer started at window init resizes it for the screen shortly
    // afterwards.
    const ui::WindowHandle handle = window.Create(0, kProductTitle, ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 0, 800, 572);
    if (handle == 0) {
        // The ": " separator is printed only when the window reported a skin error.
        std::fprintf(stderr, "nurak: cannot make the main window%s%s\n", window.GetSkinError().empty() ? "" : ": ",
                     window.GetSkinError().c_str());
        return 1;
    }
    window.CenterWindow();
    // Only the primary listens. Each later start's token is posted with lParam 1, which the window
    // reads as a second start rather than the end of the first scan.
    if (role == platform::SingleInstance::Role::Primary)
        instance.StartListening([handle, bringToFront](const std::string& token) {
            ui::PostMessageWithText(handle, bringToFront, token, 1);
        });

    // The loop ends on a quit message, which the main window's OnDestroy posts when its
    // quitOnDestroy option is set.
    const int code = ui::CPaintManagerUI::MessageLoop();
    if (role == platform::SingleInstance::Role::Primary) instance.StopListening();
    // Already called from OnDestroy; the threadsStopped_ guard makes this repeat stop nothing
    // twice.
    window.StopThreads();
    return code;
}
