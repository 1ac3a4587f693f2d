// nurakctl capture: installs an input capture on a window of its own, as
// the key assignment and macro recording of the GUI do, and prints every
// event that reaches the window as one JSON line.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QtGlobal>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "panels/capture_backend.h"
#include "panels/device_hook.h"
#include "panels/hook_messages.h"
#include "panels/input_records.h"
#include "platform/trace.h"
#include "ui/paint_manager.h"
#include "ui/ui_application.h"
#include "ui/window_impl_base.h"
#include "ui/window_messages.h"

namespace nurak::ctl {

namespace {

using namespace nurak::panels;

constexpr double kMaxSeconds = 7 * 24 * 3600.0;

// Shown only where the capture sees no more than this window.
constexpr const char* kWindowLayout = R"(<Window size="440,120">
  <VerticalLayout inset="20,20,20,20">
    <Text text="nurakctl capture: keys and clicks in this window are captured. Ctrl+C ends."
          align="center vcenter wrap"/>
  </VerticalLayout>
</Window>)";

double ParseSeconds(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value) || value <= 0 ||
        value > kMaxSeconds)
        throw UsageError("bad seconds '" + text + "' (a number above 0, at most a week)");
    return value;
}

// Qt talks on stderr about things that do not matter here (a missing
// runtime folder, the offscreen platform); only a trace shows them.
void QtToTrace(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (trace::Enabled()) trace::Write("qt: " + text.toStdString());
}

// SIGINT and SIGTERM end the message loop through a pipe the loop watches,
// so the capture is removed as usual.
int signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
    (void)ignored;
}

class SignalsToLoop {
  public:
    SignalsToLoop() {
        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) throw CtlError("cannot watch for Ctrl+C");
        struct sigaction action = {};
        action.sa_handler = &OnSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &oldInt_);
        ::sigaction(SIGTERM, &action, &oldTerm_);
    }
    ~SignalsToLoop() {
        ::sigaction(SIGINT, &oldInt_, nullptr);
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }
    SignalsToLoop(const SignalsToLoop&) = delete;
    SignalsToLoop& operator=(const SignalsToLoop&) = delete;

    int fd() const { return signalPipe[0]; }

  private:
    struct sigaction oldInt_ = {};
    struct sigaction oldTerm_ = {};
};

// The capture's target: prints what arrives. Ctrl+C arrives here too, since
// the capture holds the keyboard, and ends the command.
class CaptureWindow : public ui::WindowImplBase {
  public:
    explicit CaptureWindow(int mode)
        : keyboardMessage_(KeyboardMessageOf(mode)),
          mouseMessage_(MouseMessageOf(mode)),
          keyboardName_(KeyboardMessageNameOf(mode) ? KeyboardMessageNameOf(mode) : ""),
          mouseName_(MouseMessageNameOf(mode) ? MouseMessageNameOf(mode) : "") {}

  protected:
    std::string GetWindowClassName() const override { return "NurakctlCapture"; }
    std::string GetSkinFile() override { return kWindowLayout; }
    void OnFinalMessage(ui::WindowHandle) override { ui::PostQuitMessage(0); }

    intptr_t HandleCustomMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled) override {
        if (msg != 0 && msg == keyboardMessage_) {
            handled = true;
            PrintKey(wParam, *reinterpret_cast<const KeyboardEventRecord*>(lParam));
        } else if (msg != 0 && msg == mouseMessage_) {
            handled = true;
            PrintMouse(wParam, *reinterpret_cast<const MouseEventRecord*>(lParam));
        }
        return 0;
    }

  private:
    void PrintKey(uintptr_t wParam, const KeyboardEventRecord& r) {
        std::printf("{\"message\":%s,\"wparam\":%lu,\"vk\":%u,\"scan\":%u,\"flags\":%u}\n",
                    JsonString(keyboardName_).c_str(), static_cast<unsigned long>(wParam), r.vkCode,
                    r.scanCode, r.flags);
        std::fflush(stdout);
        const bool down = (r.flags & kKeyFlagUp) == 0;
        if (r.vkCode == 0xA2 || r.vkCode == 0xA3) (r.vkCode == 0xA2 ? leftCtrl_ : rightCtrl_) = down;
        if (down && r.vkCode == 'C' && (leftCtrl_ || rightCtrl_)) ui::PostQuitMessage(0);
    }

    void PrintMouse(uintptr_t wParam, const MouseEventRecord& r) {
        const bool xbutton = wParam == ui::WM_XBUTTONDOWN || wParam == ui::WM_XBUTTONUP;
        std::string line = "{\"message\":" + JsonString(mouseName_) +
                           ",\"wparam\":" + std::to_string(wParam) + ",\"x\":" + std::to_string(r.x) +
                           ",\"y\":" + std::to_string(r.y) +
                           ",\"xbutton\":" + std::to_string(xbutton ? r.mouseData >> 16 : 0);
        if (wParam == ui::WM_MOUSEWHEEL || wParam == WM_MOUSEHWHEEL)
            line += ",\"wheel\":" + std::to_string(static_cast<int16_t>(r.mouseData >> 16));
        line += "}\n";
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    }

    const uint32_t keyboardMessage_;
    const uint32_t mouseMessage_;
    const std::string keyboardName_;
    const std::string mouseName_;
    bool leftCtrl_ = false;
    bool rightCtrl_ = false;
};

bool HaveDisplay() {
    return std::getenv("WAYLAND_DISPLAY") != nullptr || std::getenv("DISPLAY") != nullptr;
}

// A hidden window needs no screen; the window-only capture needs the real one.
void ChooseQtPlatform(bool windowOnly) {
    if (!windowOnly || !HaveDisplay()) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

}  // namespace

int RunCapture(const Args& args) {
    OptionReader options(args.words);
    const int mode = static_cast<int>(ParseNumber(options.Value("--mode").value_or("4"), "mode", 0xFFFF));
    const auto secondsText = options.Value("--seconds");
    const double seconds = secondsText ? ParseSeconds(*secondsText) : 0;
    const std::string backendName = options.Value("--backend").value_or("auto");
    if (!options.Positionals().empty()) throw UsageError("capture takes no arguments");
    CaptureBackendKind kind;
    if (!ParseCaptureBackendKind(backendName, kind))
        throw UsageError("bad backend '" + backendName + "' (x11, window or auto)");

    std::unique_ptr<ICaptureBackend> backend = CreateCaptureBackend(kind);
    if (!backend) {
        const char* display = std::getenv("DISPLAY");
        throw CtlError(std::string("no X display with the RECORD extension to capture on (DISPLAY=") +
                       (display ? display : "unset") + ")");
    }
    const bool windowOnly = backend->IsWindowOnly();
    ChooseQtPlatform(windowOnly);
    qInstallMessageHandler(QtToTrace);

    static char programName[] = "nurakctl";
    int qtArgc = 1;
    char* qtArgv[] = {programName, nullptr};
    ui::UiApplication app(qtArgc, qtArgv);
    SignalsToLoop signalsToLoop;

    CaptureWindow window(mode);
    if (window.Create(0, "nurakctl capture", ui::WS_POPUP, 0) == 0)
        throw CtlError("cannot make the capture window");
    CDeviceHook hook(std::move(backend));
    if (!hook.Install(mode, window.GetHWND(), true, true))
        throw CtlError(std::string("the keyboard capture could not be started (") + hook.BackendName() + ")");

    if (windowOnly && HaveDisplay()) {
        window.CenterWindow();
        window.ShowWindow(true, true);
        std::fputs(
            "nurakctl: the capture is window-only: only keys and clicks in the \"nurakctl capture\" "
            "window are seen\n",
            stderr);
    } else if (windowOnly) {
        std::fputs(
            "nurakctl: the capture is window-only and there is no display to show its window on: "
            "nothing can be captured\n",
            stderr);
    }
    if (KeyboardMessageOf(mode) == 0 && MouseMessageOf(mode) == 0)
        std::fprintf(stderr, "nurakctl: mode 0x%x sends no messages; nothing will be printed\n", mode);
    std::fprintf(stderr, "nurakctl: capturing with mode 0x%x (%s); Ctrl+C ends\n", mode, hook.BackendName());

    QSocketNotifier signalNotifier(signalsToLoop.fd(), QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [] { ui::PostQuitMessage(0); });
    if (seconds > 0)
        QTimer::singleShot(static_cast<int>(std::lround(seconds * 1000)), [] { ui::PostQuitMessage(0); });

    const int code = ui::CPaintManagerUI::MessageLoop();
    hook.Uninstall();
    window.DestroyWindow();
    return code;
}

}  // namespace nurak::ctl
