#pragma once

// The framework's own control kinds by layout element name.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace nurak::ui {

class CControlUI;

std::vector<std::pair<std::string, std::function<CControlUI*()>>> BuiltinControlCreators();

}  // namespace nurak::ui
