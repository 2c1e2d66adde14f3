#pragma once
// The base of the program's own windows beside the framework's: the window keeps its title label and
// can switch its maximise button off (the splash and about windows do).

#include "shell/framework/ZEL_WindowController.h"

class AppDelegate;
class QLabel;

class QvWindowController : public ZEL_WindowController
{
public:
    explicit QvWindowController(QWidget* parent = nullptr);

    void setZoomButtonEnabled(bool enabled);
    bool zoomButtonEnabled() const;

protected:
    AppDelegate* fAppDelegate = nullptr;
    QLabel* fTitle = nullptr;
};
