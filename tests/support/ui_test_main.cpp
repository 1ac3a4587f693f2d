// Main of the UI test programs: an offscreen QApplication for GoogleTest.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

#include "ui/paint_manager.h"

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The desktop's theme could bring native dialogs, which tests cannot
    // answer.
    ::unsetenv("QT_QPA_PLATFORMTHEME");
    // Qt's font database looks here for fonts; the system's are enough.
    ::setenv("QT_QPA_FONTDIR", "/usr/share/fonts", 0);
    QApplication app(argc, argv);
    nurak::ui::CPaintManagerUI::SetResourcePath(NURAK_SOURCE_DIR "/skin");
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
