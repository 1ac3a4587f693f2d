/*
 * A second X client for the capture tests that watches the keyboard from the outside. Open makes
 * its own connection to $DISPLAY, then creates, maps and focuses a small window that asks for key
 * events. TakeKeyPresses drains that connection's event queue into pending_ and hands the presses
 * over. WaitForKeyPress repeats TakeKeyPresses and sleeps on the connection's socket until the key
 * shows up or time runs out. Indicator asks XKB for a lock light by name. Every method but the
 * destructor needs Open to have succeeded, since each one uses the display without checking it.
 */
#include "x_key_witness.h"

#include <poll.h>

#include <chrono>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace nurak::testing {

struct XKeyWitness::State {
    Display* display = nullptr;
    Window window = 0;
};

XKeyWitness::XKeyWitness() : s_(std::make_unique<State>()) {}

// Does nothing if Open never connected; otherwise the window is destroyed before the connection it
// lives on is closed.
XKeyWitness::~XKeyWitness() {
    if (s_->display == nullptr) return;
    if (s_->window != 0) XDestroyWindow(s_->display, s_->window);
    XCloseDisplay(s_->display);
}

bool XKeyWitness::Open() {
    s_->display = XOpenDisplay(nullptr);
    if (s_->display == nullptr) return false;
    Display* d = s_->display;
    // A plain window with no window manager in play: x 600, y 400, 120 by 80 pixels, border width
    // 0.
    s_->window = XCreateSimpleWindow(d, DefaultRootWindow(d), 600, 400, 120, 80, 0, 0, 0);
    // StructureNotifyMask brings map and configure events as well; TakeKeyPresses drops all but
    // KeyPress.
    XSelectInput(d, s_->window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(d, s_->window);
    // No window manager: the window is mapped once the server handled the request.
    XSync(d, False);
    // The focus is set only after the first XSync, so the window is already mapped; the second
    // XSync makes the focus take effect before Open returns.
    XSetInputFocus(d, s_->window, RevertToParent, CurrentTime);
    XSync(d, False);
    // Throws away the events that mapping and focusing caused, so the first real call gives only
    // presses made after Open.
    TakeKeyPresses();
    return true;
}

std::vector<std::string> XKeyWitness::TakeKeyPresses() {
    Display* d = s_->display;
    // Makes the server handle every earlier request and send its events first; without it, presses
    // still on their way would be missed by XPending.
    XSync(d, False);
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type != KeyPress) continue;
        // Index 0 gives the unshifted keysym, so a press of "a" reads "a" even with Shift held; a
        // keysym with no name becomes "?".
        const KeySym sym = XLookupKeysym(&event.xkey, 0);
        const char* name = XKeysymToString(sym);
        pending_.push_back(name ? name : "?");
    }
    std::vector<std::string> out;
    // The swap leaves pending_ empty, so each press is handed out once.
    out.swap(pending_);
    return out;
}

bool XKeyWitness::WaitForKeyPress(const std::string& keysym, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Presses of other keys are taken and dropped here, so a later TakeKeyPresses won't see
        // them.
        for (const std::string& k : TakeKeyPresses())
            if (k == keysym) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) return false;
        // Sleeps on the connection's socket for at most the time left, for example 5000 ms on the
        // first pass, and wakes as soon as the server sends anything. The loop then checks again,
        // so an early or interrupted wake-up is harmless.
        pollfd p = {ConnectionNumber(s_->display), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left));
    }
}

bool XKeyWitness::Indicator(const char* name) {
    Display* d = s_->display;
    // With False the atom is made if the server doesn't know the name yet.
    const Atom atom = XInternAtom(d, name, False);
    Bool on = False;
    XkbGetNamedIndicator(d, atom, nullptr, &on, nullptr, nullptr);
    // `on` starts at False, so a failed lookup reads as off.
    return on != False;
}

}  // namespace nurak::testing
