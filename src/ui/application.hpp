#pragma once
// The Qt application object: a failure that escapes an event handler is
// shown through the failure handler instead of ending the program.
#include <QApplication>

namespace ledrino::ui {

class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace ledrino::ui
