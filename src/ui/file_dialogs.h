#pragma once

// Open and save dialogs for the program's files. Tests (and anything else
// that must not block on a dialog) install a provider that answers instead.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/window_messages.h"

namespace nurak::ui {

// One line of the dialog's file type list: "Profiles" with "*.Json".
// Several patterns are separated by ';' or blanks. Patterns match without
// regard to case.
struct FileFilter {
    std::string label;
    std::string pattern;
};

// The chosen file's absolute path; nullopt when the user cancelled. The
// owner window (0 for none) stays blocked while the dialog is open.
std::optional<std::string> OpenFileDialog(WindowHandle owner, const std::string& title,
                                          const std::vector<FileFilter>& filters);
// `defaultName` is proposed (a name or a path). A name typed without
// extension gets the one of the selected filter.
std::optional<std::string> SaveFileDialog(WindowHandle owner, const std::string& title,
                                          const std::vector<FileFilter>& filters, const std::string& defaultName);

// Answers in place of the dialogs; an empty function leaves that dialog to
// the real one.
struct FileDialogProvider {
    std::function<std::optional<std::string>(WindowHandle owner, const std::string& title,
                                             const std::vector<FileFilter>& filters)>
        open;
    std::function<std::optional<std::string>(WindowHandle owner, const std::string& title,
                                             const std::vector<FileFilter>& filters, const std::string& defaultName)>
        save;
};

void SetFileDialogProvider(FileDialogProvider provider);
// Back to the real dialogs.
void ResetFileDialogProvider();

}  // namespace nurak::ui
