/*
 * Turns Qt key, mouse and wheel events bound for the program's windows into InputTapEvent records
 * and hands them to a handler. It does this through one application-wide event filter that Start
 * installs and Stop removes. On X11 and Wayland, key codes come from the native scan code minus 8;
 * elsewhere they come from looking up the Qt key in fixed tables, with the keypad table first when
 * Qt flags the keypad. The handler's return value decides whether Qt still delivers the event, and
 * a running tap can have its handler swapped without reinstalling the filter.
 */
#include "ui/input_tap.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QWheelEvent>

#include <linux/input-event-codes.h>

#include <utility>

namespace nurak::ui {

namespace {

// Pairs a Qt key value with the Linux input code it is reported as.
struct QtKeyCode {
    int qtKey;
    uint16_t evdev;
};

// clang-format off
// Keys by what Qt calls them, for platforms that give no hardware code
// (offscreen, VNC). Shifted symbols name the key that carries them on a US
// keyboard.
constexpr QtKeyCode kMainKeys[] = {
    {Qt::Key_Escape, KEY_ESC}, {Qt::Key_Tab, KEY_TAB}, {Qt::Key_Backtab, KEY_TAB},
    {Qt::Key_Backspace, KEY_BACKSPACE}, {Qt::Key_Return, KEY_ENTER}, {Qt::Key_Enter, KEY_KPENTER},
    {Qt::Key_Insert, KEY_INSERT}, {Qt::Key_Delete, KEY_DELETE}, {Qt::Key_Pause, KEY_PAUSE},
    {Qt::Key_Print, KEY_SYSRQ}, {Qt::Key_Home, KEY_HOME}, {Qt::Key_End, KEY_END}, {Qt::Key_Left, KEY_LEFT},
    {Qt::Key_Up, KEY_UP}, {Qt::Key_Right, KEY_RIGHT}, {Qt::Key_Down, KEY_DOWN}, {Qt::Key_PageUp, KEY_PAGEUP},
    {Qt::Key_PageDown, KEY_PAGEDOWN}, {Qt::Key_Shift, KEY_LEFTSHIFT}, {Qt::Key_Control, KEY_LEFTCTRL},
    {Qt::Key_Meta, KEY_LEFTMETA}, {Qt::Key_Alt, KEY_LEFTALT}, {Qt::Key_AltGr, KEY_RIGHTALT},
    {Qt::Key_CapsLock, KEY_CAPSLOCK}, {Qt::Key_NumLock, KEY_NUMLOCK}, {Qt::Key_ScrollLock, KEY_SCROLLLOCK},
    {Qt::Key_Menu, KEY_COMPOSE}, {Qt::Key_Space, KEY_SPACE},
    {Qt::Key_Minus, KEY_MINUS}, {Qt::Key_Underscore, KEY_MINUS}, {Qt::Key_Equal, KEY_EQUAL},
    {Qt::Key_Plus, KEY_EQUAL}, {Qt::Key_BracketLeft, KEY_LEFTBRACE}, {Qt::Key_BraceLeft, KEY_LEFTBRACE},
    {Qt::Key_BracketRight, KEY_RIGHTBRACE}, {Qt::Key_BraceRight, KEY_RIGHTBRACE},
    {Qt::Key_Semicolon, KEY_SEMICOLON}, {Qt::Key_Colon, KEY_SEMICOLON}, {Qt::Key_Apostrophe, KEY_APOSTROPHE},
    {Qt::Key_QuoteDbl, KEY_APOSTROPHE}, {Qt::Key_QuoteLeft, KEY_GRAVE}, {Qt::Key_AsciiTilde, KEY_GRAVE},
    {Qt::Key_Backslash, KEY_BACKSLASH}, {Qt::Key_Bar, KEY_BACKSLASH}, {Qt::Key_Comma, KEY_COMMA},
    {Qt::Key_Less, KEY_COMMA}, {Qt::Key_Period, KEY_DOT}, {Qt::Key_Greater, KEY_DOT}, {Qt::Key_Slash, KEY_SLASH},
    {Qt::Key_Question, KEY_SLASH}, {Qt::Key_Exclam, KEY_1}, {Qt::Key_At, KEY_2}, {Qt::Key_NumberSign, KEY_3},
    {Qt::Key_Dollar, KEY_4}, {Qt::Key_Percent, KEY_5}, {Qt::Key_AsciiCircum, KEY_6}, {Qt::Key_Ampersand, KEY_7},
    {Qt::Key_Asterisk, KEY_8}, {Qt::Key_ParenLeft, KEY_9}, {Qt::Key_ParenRight, KEY_0},
    {Qt::Key_VolumeMute, KEY_MUTE}, {Qt::Key_VolumeDown, KEY_VOLUMEDOWN}, {Qt::Key_VolumeUp, KEY_VOLUMEUP},
    {Qt::Key_MediaNext, KEY_NEXTSONG}, {Qt::Key_MediaPrevious, KEY_PREVIOUSSONG},
    {Qt::Key_MediaPlay, KEY_PLAYPAUSE}, {Qt::Key_MediaTogglePlayPause, KEY_PLAYPAUSE},
    {Qt::Key_MediaStop, KEY_STOPCD}, {Qt::Key_Back, KEY_BACK}, {Qt::Key_Forward, KEY_FORWARD},
    {Qt::Key_Refresh, KEY_REFRESH}, {Qt::Key_Stop, KEY_STOP}, {Qt::Key_Search, KEY_SEARCH},
    {Qt::Key_Favorites, KEY_BOOKMARKS}, {Qt::Key_HomePage, KEY_HOMEPAGE}, {Qt::Key_LaunchMail, KEY_MAIL},
    {Qt::Key_Calculator, KEY_CALC}, {Qt::Key_Sleep, KEY_SLEEP},
};

// The same keys with Qt's keypad modifier (Num Lock on or off).
constexpr QtKeyCode kKeypadKeys[] = {
    {Qt::Key_0, KEY_KP0}, {Qt::Key_1, KEY_KP1}, {Qt::Key_2, KEY_KP2}, {Qt::Key_3, KEY_KP3},
    {Qt::Key_4, KEY_KP4}, {Qt::Key_5, KEY_KP5}, {Qt::Key_6, KEY_KP6}, {Qt::Key_7, KEY_KP7},
    {Qt::Key_8, KEY_KP8}, {Qt::Key_9, KEY_KP9}, {Qt::Key_Insert, KEY_KP0}, {Qt::Key_End, KEY_KP1},
    {Qt::Key_Down, KEY_KP2}, {Qt::Key_PageDown, KEY_KP3}, {Qt::Key_Left, KEY_KP4}, {Qt::Key_Clear, KEY_KP5},
    {Qt::Key_Right, KEY_KP6}, {Qt::Key_Home, KEY_KP7}, {Qt::Key_Up, KEY_KP8}, {Qt::Key_PageUp, KEY_KP9},
    {Qt::Key_Period, KEY_KPDOT}, {Qt::Key_Comma, KEY_KPDOT}, {Qt::Key_Delete, KEY_KPDOT},
    {Qt::Key_Slash, KEY_KPSLASH}, {Qt::Key_Asterisk, KEY_KPASTERISK}, {Qt::Key_Minus, KEY_KPMINUS},
    {Qt::Key_Plus, KEY_KPPLUS}, {Qt::Key_Enter, KEY_KPENTER}, {Qt::Key_Return, KEY_KPENTER},
};

// Indexed by offset from the first Qt key of a contiguous range: Qt::Key_C sits 2 after Qt::Key_A
// and gives KEY_C, and the digit and function tables work the same way.
constexpr uint16_t kLetterKeys[26] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                      KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                      KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
constexpr uint16_t kDigitKeys[10] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
constexpr uint16_t kFunctionKeys[24] = {KEY_F1,  KEY_F2,  KEY_F3,  KEY_F4,  KEY_F5,  KEY_F6,  KEY_F7,  KEY_F8,
                                        KEY_F9,  KEY_F10, KEY_F11, KEY_F12, KEY_F13, KEY_F14, KEY_F15, KEY_F16,
                                        KEY_F17, KEY_F18, KEY_F19, KEY_F20, KEY_F21, KEY_F22, KEY_F23, KEY_F24};

// clang-format on

uint32_t KeyCodeOfQtKey(int key, bool keypad) {
    // The keypad table is searched first, so with the keypad flag Qt::Key_1 gives KEY_KP1 rather
    // than KEY_1, and Qt::Key_Home gives KEY_KP7 rather than KEY_HOME.
    if (keypad)
        for (const QtKeyCode& k : kKeypadKeys)
            if (k.qtKey == key) return k.evdev;
    // Letters, digits and F1 to F24 are not in kMainKeys, so their ranges are tested before the
    // table search.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return kLetterKeys[key - Qt::Key_A];
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return kDigitKeys[key - Qt::Key_0];
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return kFunctionKeys[key - Qt::Key_F1];
    for (const QtKeyCode& k : kMainKeys)
        if (k.qtKey == key) return k.evdev;
    // 0 is the value InputTapEvent uses for an unknown key.
    return 0;
}

// On X11 and Wayland the native scan code is the XKB keycode: the Linux
// input key code plus 8. It tells left from right and needs no layout.
bool NativeCodesAreXkb() {
    // The platform is tested by name prefix. Filter reads it once in its constructor.
    const QString platform = QGuiApplication::platformName();
    return platform.startsWith(QLatin1String("xcb")) || platform.startsWith(QLatin1String("wayland"));
}

// Any other button gives 0, which makes the filter pass the event on untouched.
int ButtonNumber(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton:
            return 1;
        case Qt::MiddleButton:
            return 2;
        case Qt::RightButton:
            return 3;
        case Qt::BackButton:
            return 8;
        case Qt::ForwardButton:
            return 9;
        default:
            return 0;
    }
}

}  // namespace

// An application-wide filter that looks only at events sent to QWindows:
// every input event reaches its top-level QWindow exactly once before Qt
// hands it on to a widget (and propagates it to parents).
class InputTap::Filter : public QObject {
  public:
    explicit Filter(Handler handler) : handler_(std::move(handler)), xkbCodes_(NativeCodesAreXkb()) {}
    void SetHandler(Handler handler) { handler_ = std::move(handler); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returning false leaves the event to Qt's normal delivery, so events for widgets are
        // never reported.
        if (!watched->isWindowType()) return false;
        // The handler may stop the tap, which deletes this filter: only
        // locals are used once it ran.
        const Handler handler = handler_;
        InputTapEvent out;
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease: {
                auto* e = static_cast<QKeyEvent*>(event);
                out.kind = event->type() == QEvent::KeyPress ? InputTapEvent::Kind::KeyDown
                                                             : InputTapEvent::Kind::KeyUp;
                // A scan code below 8 cannot come from this offset and falls back to the Qt key
                // lookup. Example: scan code 38 gives key code 30.
                if (xkbCodes_ && e->nativeScanCode() >= 8)
                    out.keyCode = e->nativeScanCode() - 8;
                else
                    out.keyCode = KeyCodeOfQtKey(e->key(), e->modifiers().testFlag(Qt::KeypadModifier));
                // Qt's timestamp is cut to 32 bits, so the time wraps around.
                out.time = static_cast<uint32_t>(e->timestamp());
                return handler(out);
            }
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseMove: {
                auto* e = static_cast<QMouseEvent*>(event);
                // Moves keep button 0.
                if (event->type() == QEvent::MouseMove) {
                    out.kind = InputTapEvent::Kind::Move;
                } else {
                    // A double click is the second press.
                    out.kind = event->type() == QEvent::MouseButtonRelease ? InputTapEvent::Kind::ButtonUp
                                                                           : InputTapEvent::Kind::ButtonDown;
                    out.button = ButtonNumber(e->button());
                    // A button with no number goes on to the window without reaching the handler.
                    if (out.button == 0) return false;
                }
                const QPoint global = e->globalPosition().toPoint();
                out.x = global.x();
                out.y = global.y();
                out.time = static_cast<uint32_t>(e->timestamp());
                return handler(out);
            }
            case QEvent::Wheel: {
                auto* e = static_cast<QWheelEvent*>(event);
                const QPoint global = e->globalPosition().toPoint();
                out.x = global.x();
                out.y = global.y();
                out.time = static_cast<uint32_t>(e->timestamp());
                // angleDelta counts in eighths of a degree, 120 for one usual notch.
                const QPoint angle = e->angleDelta();
                bool keep = false;
                // A diagonal scroll makes two handler calls, Wheel then HWheel, with the same
                // position and time. The event is kept if either call asks for it, and the handler
                // runs for the second part even when the first was kept.
                if (angle.y() != 0) {
                    out.kind = InputTapEvent::Kind::Wheel;
                    out.delta = angle.y();
                    keep = handler(out);
                }
                if (angle.x() != 0) {
                    // Qt counts a turn to the left as positive.
                    out.kind = InputTapEvent::Kind::HWheel;
                    // Negated so that right counts as positive: an angle.x() of 120 gives a delta
                    // of -120.
                    out.delta = -angle.x();
                    keep = handler(out) || keep;
                }
                return keep;
            }
            default:
                return false;
        }
    }

  private:
    Handler handler_;
    bool xkbCodes_;
};

InputTap::InputTap() = default;

InputTap::~InputTap() {
    Stop();
}

bool InputTap::Start(Handler handler) {
    // A missing application, a core-only application or an empty handler gives false and leaves a
    // running tap as it was.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr || !handler) return false;
    // A running tap only gets the new handler, so the filter is never installed twice.
    if (filter_) {
        filter_->SetHandler(std::move(handler));
        return true;
    }
    filter_ = std::make_unique<Filter>(std::move(handler));
    app->installEventFilter(filter_.get());
    return true;
}

void InputTap::Stop() {
    // Does nothing once stopped, so the destructor may call it after an explicit Stop.
    if (!filter_) return;
    // The filter is removed from the application before it is deleted, so Qt keeps no pointer to
    // freed memory.
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(filter_.get());
    filter_.reset();
}

bool InputTap::IsActive() const {
    return filter_ != nullptr;
}

}  // namespace nurak::ui
