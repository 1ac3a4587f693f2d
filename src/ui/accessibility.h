#pragma once

// Qt accessibility for the controls (AT-SPI on Linux): the widget of every
// control answers with an interface that reads the control through
// CControlUI::Accessible(), and the children of that interface follow the
// control tree. Internal to the UI layer.

namespace nurak::ui {

// Installs the interface factory; once per process, later calls do
// nothing. The widgets of controls and windows call it when they are made.
void InstallAccessibility();

}  // namespace nurak::ui
