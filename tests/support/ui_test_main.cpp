// Main of the UI test programs: an offscreen QApplication for GoogleTest.
#include <QApplication>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/paint_manager.h"

namespace {

// The offscreen platform says so for every raised window; that is expected.
void QuietMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains("does not support raise")) return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

}  // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(QuietMessages);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The desktop's theme could bring native dialogs, which tests cannot
    // answer.
    ::unsetenv("QT_QPA_PLATFORMTHEME");
    // Qt's font database looks here for fonts; the system's are enough.
    ::setenv("QT_QPA_FONTDIR", "/usr/share/fonts", 0);
    // Qt wants a private runtime folder; CI has none.
    if (::getenv("XDG_RUNTIME_DIR") == nullptr) {
        const std::string folder = "/tmp/nurak-ui-test-" + std::to_string(::getuid());
        ::mkdir(folder.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
    QApplication app(argc, argv);
    nurak::ui::CPaintManagerUI::SetResourcePath(NURAK_SOURCE_DIR "/skin");
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
