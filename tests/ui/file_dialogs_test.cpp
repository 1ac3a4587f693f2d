// Open and save dialogs: a provider answers in their place, and the real
// dialogs get the owner, title and file types and give the chosen path.

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/file_text.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "ui/file_dialogs.h"

namespace nurak::ui {
namespace {

using nurak::testing::LayoutWindow;
using nurak::testing::TempDir;

const std::vector<FileFilter> kFilters = {{"Profiles", "*.Json"}, {"Macros", "*.mcr;*.txt"}};

TEST(FileDialogProvider, AnswersInPlaceOfTheDialogs) {
    struct Asked {
        WindowHandle owner;
        std::string title;
        size_t filters;
        std::string defaultName;
    };
    std::vector<Asked> asked;
    std::optional<std::string> answer = "/home/u/a.Json";
    SetFileDialogProvider({
        [&](WindowHandle owner, const std::string& title, const std::vector<FileFilter>& filters) {
            asked.push_back({owner, title, filters.size(), {}});
            return answer;
        },
        [&](WindowHandle owner, const std::string& title, const std::vector<FileFilter>& filters,
            const std::string& defaultName) {
            asked.push_back({owner, title, filters.size(), defaultName});
            return answer;
        },
    });
    EXPECT_EQ(OpenFileDialog(7, "Import", kFilters), "/home/u/a.Json");
    answer = std::nullopt;
    EXPECT_EQ(SaveFileDialog(9, "Export", kFilters, "profile.Json"), std::nullopt) << "cancelled";
    ResetFileDialogProvider();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].owner, 7u);
    EXPECT_EQ(asked[0].title, "Import");
    EXPECT_EQ(asked[0].filters, 2u);
    EXPECT_EQ(asked[1].owner, 9u);
    EXPECT_EQ(asked[1].defaultName, "profile.Json");
}

// Runs `answer` on the real dialog once it is up.
void WhenDialogOpens(std::function<void(QFileDialog*)> answer) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        answer(dialog);
    });
    poll->start(10);
}

class RealFileDialog : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(owner_.Open(100, 100)); }
    void TearDown() override { owner_.DestroyWindow(); }
    LayoutWindow owner_{"<Window><Control/></Window>"};
    TempDir dir_;
};

TEST_F(RealFileDialog, OpenShowsTheFileTypesAndGivesTheChosenFile) {
    const std::string file = (dir_.path() / "mine.json").string();
    nurak::testing::WriteFileText(file, "{}");
    QStringList filters;
    QString title;
    QWidget* parent = nullptr;
    WhenDialogOpens([&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        title = dialog->windowTitle();
        parent = dialog->parentWidget();
        dialog->setDirectory(QString::fromStdString(dir_.path().string()));
        dialog->selectFile(QStringLiteral("mine.json"));
        static_cast<QDialog*>(dialog)->accept();  // as the dialog's Open/Save button does
    });
    EXPECT_EQ(OpenFileDialog(owner_.GetHWND(), "Import profile", kFilters), file);
    EXPECT_EQ(filters, (QStringList{"Profiles (*.Json *.json *.JSON)", "Macros (*.mcr *.MCR *.txt *.TXT)"}));
    EXPECT_EQ(title, "Import profile");
    EXPECT_EQ(parent, owner_.widget());
}

TEST_F(RealFileDialog, CancelGivesNothing) {
    WhenDialogOpens([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(OpenFileDialog(owner_.GetHWND(), "Import", {}), std::nullopt);
}

TEST_F(RealFileDialog, SaveAddsTheSelectedFiltersExtension) {
    const std::string proposed = (dir_.path() / "profile 1.Json").string();
    QString shownName;
    WhenDialogOpens([&](QFileDialog* dialog) {
        shownName = dialog->selectedFiles().value(0);
        dialog->selectFile(QStringLiteral("typed"));
        static_cast<QDialog*>(dialog)->accept();  // as the dialog's Open/Save button does
    });
    EXPECT_EQ(SaveFileDialog(owner_.GetHWND(), "Export", kFilters, proposed), (dir_.path() / "typed.Json").string());
    EXPECT_EQ(shownName.toStdString(), proposed) << "the proposed name in its folder";

    WhenDialogOpens([&](QFileDialog* dialog) {
        // The user picks the second file type.
        dialog->selectNameFilter(dialog->nameFilters().value(1));
        emit dialog->filterSelected(dialog->nameFilters().value(1));
        dialog->selectFile(QStringLiteral("typed"));
        static_cast<QDialog*>(dialog)->accept();  // as the dialog's Open/Save button does
    });
    EXPECT_EQ(SaveFileDialog(owner_.GetHWND(), "Export", kFilters, "x"), (dir_.path() / "typed.mcr").string())
        << "starts in the folder of the last dialog";
}

}  // namespace
}  // namespace nurak::ui
