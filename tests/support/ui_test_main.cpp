// Main of the UI test programs: an offscreen QApplication for GoogleTest.
#include <QApplication>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>

#include "ui/paint_manager.h"

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt's font database looks here for fonts; the system's are enough.
    ::setenv("QT_QPA_FONTDIR", "/usr/share/fonts", 0);
    // Qt wants a private runtime folder; CI has none.
    if (::getenv("XDG_RUNTIME_DIR") == nullptr) {
        char folder[] = "/tmp/nurak-ui-test-XXXXXX";
        if (::mkdtemp(folder) != nullptr) ::setenv("XDG_RUNTIME_DIR", folder, 1);
    }
    QApplication app(argc, argv);
    nurak::ui::CPaintManagerUI::SetResourcePath(NURAK_SOURCE_DIR "/skin");
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
