#include "ui/ui_application.h"

#include <QApplication>

namespace nurak::ui {

UiApplication::UiApplication(int& argc, char** argv) : app_(std::make_unique<QApplication>(argc, argv)) {}

UiApplication::~UiApplication() {
    // Windows closed last hand their Qt side over for deferred deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace nurak::ui
