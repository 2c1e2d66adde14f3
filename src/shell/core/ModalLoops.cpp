// The count of the modal loops running on the main thread, and actions waiting for them to end.

#include "shell/core/ModalLoops.h"

#include <QTimer>

#include <utility>
#include <vector>

namespace {

int gOpenLoops = 0;
std::vector<std::function<void()>> gWaitingActions;

void RunWaitingActions()
{
    std::vector<std::function<void()>> actions = std::exchange(gWaitingActions, {});
    for (std::function<void()>& action : actions)
        action();
}

} // namespace

QvModalLoopScope::QvModalLoopScope()
{
    ++gOpenLoops;
}

QvModalLoopScope::~QvModalLoopScope()
{
    if (--gOpenLoops == 0 && !gWaitingActions.empty())
        // Outside the loop's stack, so a waiting action never runs inside a loop that is ending.
        QTimer::singleShot(0, [] {
            if (gOpenLoops == 0)
                RunWaitingActions();
        });
}

int QvOpenModalLoopCount()
{
    return gOpenLoops;
}

void QvAfterModalLoops(std::function<void()> action)
{
    if (!action)
        return;
    if (gOpenLoops == 0) {
        action();
        return;
    }
    gWaitingActions.push_back(std::move(action));
}
