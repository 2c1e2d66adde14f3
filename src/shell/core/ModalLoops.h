#pragma once
// Every modal loop the program runs on the main thread (a dialog, the file chooser, the update
// window, the nested loop of the update window's downloads) is counted while it runs. Quitting
// deletes the windows and lets the back end go, so it never runs inside such a loop: a quit request
// that arrives meanwhile waits until the last one has returned. Main thread only.

#include <functional>

// Counts one modal loop for its scope; when the last one ends, the actions waiting for it run (from
// the event loop, outside every modal loop's stack).
class QvModalLoopScope
{
public:
    QvModalLoopScope();
    ~QvModalLoopScope();
    QvModalLoopScope(const QvModalLoopScope&) = delete;
    QvModalLoopScope& operator=(const QvModalLoopScope&) = delete;
};

// How many modal loops run now.
int QvOpenModalLoopCount();

// Runs the action once no modal loop runs: at once when none does, else after the last one ended.
void QvAfterModalLoops(std::function<void()> action);
