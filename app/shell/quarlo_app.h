// The application: its delegate, its ten scenes in one window registry, and the menu commands
// in every window's menu bar.
#pragma once

#include "shell/app_commands.h"
#include "shell/app_delegate.h"
#include "windows/window_registry.h"

#include <QObject>

namespace Quarlo {

class QuarloApp : public QObject {
    Q_OBJECT
public:
    explicit QuarloApp(AppDelegate::Options options, QObject* parent = nullptr);
    ~QuarloApp() override;

    AppDelegate& delegate() { return *delegate_; }
    AppModel& model() { return *delegate_->model(); }
    WindowRegistry& windows() { return *windows_; }
    AppCommands& commands() { return *commands_; }

    // What opens at launch: one "library" window without a value, whose launcher opens the
    // libraries to reopen, or the setup of a new site.
    void launch();
    // Brings the open windows to the front, the one opened last on top and active; opens what
    // `launch` opens when none is open.
    void raiseWindows();

private:
    void addScenes();

    AppDelegate* delegate_;
    WindowRegistry* windows_;
    AppCommands* commands_;
};

} // namespace Quarlo
