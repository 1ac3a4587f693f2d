#include "panels/capture_backend.h"

#include <cstdlib>
#include <string>

#include "panels/window_capture_backend.h"
#include "platform/trace.h"
#if NURAK_HAVE_X11_CAPTURE
#include "panels/x11_capture_backend.h"
#endif

namespace nurak::panels {

namespace {

std::unique_ptr<ICaptureBackend> OpenX11() {
#if NURAK_HAVE_X11_CAPTURE
    return X11CaptureBackend::Open();
#else
    return nullptr;
#endif
}

}  // namespace

bool ParseCaptureBackendKind(std::string_view name, CaptureBackendKind& kind) {
    if (name == "x11") {
        kind = CaptureBackendKind::X11;
    } else if (name == "window") {
        kind = CaptureBackendKind::WindowOnly;
    } else if (name == "auto") {
        kind = CaptureBackendKind::Automatic;
    } else {
        return false;
    }
    return true;
}

std::unique_ptr<ICaptureBackend> CreateCaptureBackend(CaptureBackendKind kind) {
    switch (kind) {
        case CaptureBackendKind::X11:
            return OpenX11();
        case CaptureBackendKind::WindowOnly:
            return std::make_unique<WindowCaptureBackend>();
        case CaptureBackendKind::Automatic:
            break;
    }
    // NURAK_CAPTURE is a preference: one that is not available falls back
    // to the automatic choice rather than leaving the program without.
    CaptureBackendKind preferred = CaptureBackendKind::Automatic;
    const char* named = std::getenv("NURAK_CAPTURE");
    if (named != nullptr && *named != '\0' && !ParseCaptureBackendKind(named, preferred) && trace::Enabled())
        trace::Write(std::string("input capture: unknown NURAK_CAPTURE '") + named + "'");
    if (preferred == CaptureBackendKind::WindowOnly) return std::make_unique<WindowCaptureBackend>();
    if (auto x11 = OpenX11()) return x11;
    if (preferred == CaptureBackendKind::X11 && trace::Enabled())
        trace::Write("input capture: NURAK_CAPTURE=x11, but the display has no usable X server");
    return std::make_unique<WindowCaptureBackend>();
}

}  // namespace nurak::panels
