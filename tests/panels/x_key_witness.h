#pragma once

// Another X client for the capture tests: a small focused window that
// records the keys it gets, and reads the lock indicators. Xlib stays inside
// the .cpp (its macros clash with Qt's names).

#include <memory>
#include <string>
#include <vector>

namespace nurak::testing {

class XKeyWitness {
  public:
    XKeyWitness();
    ~XKeyWitness();
    XKeyWitness(const XKeyWitness&) = delete;
    XKeyWitness& operator=(const XKeyWitness&) = delete;

    // Connects to $DISPLAY, maps the window and gives it the focus.
    bool Open();

    // The key presses that reached the window since the last call, as keysym
    // names ("a", "Return"), after every request before was handled.
    std::vector<std::string> TakeKeyPresses();
    // Waits until a press of `keysym` arrives, at most `ms`.
    bool WaitForKeyPress(const std::string& keysym, int ms);

    // The state of an XKB indicator ("Caps Lock", "Num Lock").
    bool Indicator(const char* name);

  private:
    struct State;
    std::unique_ptr<State> s_;
    std::vector<std::string> pending_;
};

}  // namespace nurak::testing
