/*
 * Runs Qt's open and save dialogs unless a provider installed through SetFileDialogProvider has
 * the matching function set, in which case that function answers instead. Filters become Qt
 * name-filter strings, with each pattern given in its written, lower and upper case. The save
 * dialog keeps its default suffix in step with the selected filter. Both dialogs start where the
 * last accepted dialog ended, a process-wide folder that Run updates, and return the native
 * absolute path or nullopt.
 */
#include "ui/file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <utility>

#include "ui/window_wnd.h"

namespace nurak::ui {

namespace {

// Function-local static, so it exists on first use; Set and Reset replace it whole.
FileDialogProvider& Provider() {
    static FileDialogProvider provider;
    return provider;
}

// Where the last dialog ended, so the next one starts there.
QString& LastFolder() {
    static QString folder;
    return folder;
}

// Splits on any run of ';' or whitespace and drops empties. Example: "*.Json; *.txt" gives
// "*.Json", "*.json", "*.JSON", "*.txt", "*.TXT", because the lower-case "*.txt" is already
// present.
QStringList PatternsOf(const FileFilter& filter) {
    QStringList patterns;
    const QStringList written =
        QString::fromStdString(filter.pattern).split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts);
    // Native dialogs compare case; profiles are written "*.Json" but saved
    // by other tools as "*.json".
    for (const QString& p : written)
        for (const QString& variant : {p, p.toLower(), p.toUpper()})
            if (!patterns.contains(variant)) patterns.push_back(variant);
    return patterns;
}

// A filter whose pattern yields nothing is dropped, and an unlabeled one is named by its first
// pattern: label "Profiles" with "*.Json" gives "Profiles (*.Json *.json *.JSON)".
QStringList NameFilters(const std::vector<FileFilter>& filters) {
    QStringList out;
    for (const FileFilter& f : filters) {
        const QStringList patterns = PatternsOf(f);
        if (patterns.isEmpty()) continue;
        const QString label = f.label.empty() ? patterns.front() : QString::fromStdString(f.label);
        out.push_back(label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    // With no usable filter, the dialog still gets one all-files entry.
    if (out.isEmpty()) out.push_back(QFileDialog::tr("All files (*)"));
    return out;
}

// "*.Json" gives "Json"; patterns without a plain extension give none.
QString SuffixOf(const std::vector<FileFilter>& filters, int index) {
    // An index outside the filters, including -1 from indexOf, gives no suffix.
    if (index < 0 || index >= static_cast<int>(filters.size())) return {};
    const QStringList patterns = PatternsOf(filters[static_cast<size_t>(index)]);
    // Only the first pattern counts, and it keeps the written case because PatternsOf puts it
    // first.
    if (patterns.isEmpty() || !patterns.front().startsWith(QStringLiteral("*."))) return {};
    const QString suffix = patterns.front().mid(2);
    if (suffix.contains(QLatin1Char('*')) || suffix.contains(QLatin1Char('?'))) return {};
    return suffix;
}

void StartInLastFolder(QFileDialog& dialog) {
    // The folder is checked again, so a last folder that has since gone leaves the dialog at its
    // default.
    if (!LastFolder().isEmpty() && QFileInfo(LastFolder()).isDir()) dialog.setDirectory(LastFolder());
}

std::optional<std::string> Run(QFileDialog& dialog) {
    // The last folder changes only on acceptance, and only the first selected file is used.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    const QFileInfo file(chosen.front());
    LastFolder() = file.absolutePath();
    return QDir::toNativeSeparators(file.absoluteFilePath()).toStdString();
}

QWidget* ParentOf(WindowHandle owner) {
    CWindowWnd* window = CWindowWnd::FromHandle(owner);
    // A handle with no window opens the dialog without a parent.
    return window ? window->widget() : nullptr;
}

}  // namespace

std::optional<std::string> OpenFileDialog(WindowHandle owner, const std::string& title,
                                          const std::vector<FileFilter>& filters) {
    if (Provider().open) return Provider().open(owner, title, filters);
    QFileDialog dialog(ParentOf(owner), QString::fromStdString(title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(NameFilters(filters));
    StartInLastFolder(dialog);
    return Run(dialog);
}

std::optional<std::string> SaveFileDialog(WindowHandle owner, const std::string& title,
                                          const std::vector<FileFilter>& filters, const std::string& defaultName) {
    if (Provider().save) return Provider().save(owner, title, filters, defaultName);
    QFileDialog dialog(ParentOf(owner), QString::fromStdString(title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList names = NameFilters(filters);
    dialog.setNameFilters(names);
    dialog.setDefaultSuffix(SuffixOf(filters, 0));
    // The references to dialog and filters outlive the connection because exec returns before this
    // function does; names is copied into the lambda.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &filters, names](const QString& f) {
        dialog.setDefaultSuffix(SuffixOf(filters, static_cast<int>(names.indexOf(f))));
    });
    const QFileInfo proposed(QString::fromStdString(defaultName));
    // An absolute defaultName chooses the starting folder; a bare name starts in the last folder.
    // The file-name part is preselected either way.
    if (!defaultName.empty() && proposed.isAbsolute())
        dialog.setDirectory(proposed.absolutePath());
    else
        StartInLastFolder(dialog);
    if (!defaultName.empty()) dialog.selectFile(proposed.fileName());
    return Run(dialog);
}

void SetFileDialogProvider(FileDialogProvider provider) {
    Provider() = std::move(provider);
}

void ResetFileDialogProvider() {
    Provider() = {};
}

}  // namespace nurak::ui
