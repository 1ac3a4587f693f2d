#pragma once

// Creates controls by name: the framework's own kinds ("Button",
// "VerticalLayout", ...) and the program's registered classes. A registered
// class "CFooUI" is also found by the tag "Foo"; names are compared without
// regard to case.

#include <functional>
#include <string>
#include <vector>

namespace nurak::ui {

class CControlUI;

class CControlFactory {
  public:
    using Creator = std::function<CControlUI*()>;

    static CControlFactory* GetInstance();

    void RegistControl(const std::string& className, Creator creator);
    // nullptr for an unknown name.
    CControlUI* CreateControl(const std::string& name) const;
    // The names that can be created (built-in first, then registered).
    std::vector<std::string> Names() const;

  private:
    CControlFactory();
    std::vector<std::pair<std::string, Creator>> creators_;
};

}  // namespace nurak::ui
