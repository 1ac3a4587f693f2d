/*
 * Keeps one process-wide list of name and creator pairs, filled with the built-in creators when
 * GetInstance first runs, and builds controls by finding a name in it without regard to case.
 * Registering a name already in the list replaces its creator in place. Both the list order and
 * the result of Names() stay the same.
 */
#include "ui/control_factory.h"

#include "ui/attribute_text.h"
#include "ui/builtin_controls.h"
#include "ui/control.h"

namespace nurak::ui {

CControlFactory* CControlFactory::GetInstance() {
    static CControlFactory instance;
    return &instance;
}

CControlFactory::CControlFactory() {
    for (auto& [name, creator] : BuiltinControlCreators()) creators_.emplace_back(name, creator);
}

void CControlFactory::RegistControl(const std::string& className, Creator creator) {
    for (auto& entry : creators_)
        if (EqualsNoCase(entry.first, className)) {
            entry.second = std::move(creator);
            return;
        }
    creators_.emplace_back(className, std::move(creator));
}

CControlUI* CControlFactory::CreateControl(const std::string& name) const {
    // A tag such as "Button" also matches a registration named "CButtonUI". The first match in
    // list order wins.
    const std::string classForm = "C" + name + "UI";
    for (const auto& [registered, creator] : creators_)
        if (EqualsNoCase(registered, name) || EqualsNoCase(registered, classForm)) return creator();
    return nullptr;
}

std::vector<std::string> CControlFactory::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : creators_) names.push_back(entry.first);
    return names;
}

}  // namespace nurak::ui
