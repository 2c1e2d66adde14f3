#pragma once
// A delegate with the whole back end over the program's Qt dispatcher, for the delegate's tests:
// fresh shell state and links, and the registry factories a test adds removed again at its end.

#include "shell/AppDelegate.h"
#include "shell/ModalRun.h"
#include "shell/ShellLinks.h"
#include "shell/ShellRegistry.h"
#include "shell/core/NotificationCenter.h"
#include "shell/core/QtMainThreadDispatcher.h"
#include "shell/core/ShellState.h"
#include "support/TestSupport.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace mavrel::test {

class DelegateRig : public DataHomeTest
{
protected:
    void SetUp() override
    {
        fPrevious = QvMainThreadDispatcherInstall(fDispatcher);
        QvShellStateShared().reset();
        QvShellLinks::clearAll();
        fDelegate = std::make_unique<AppDelegate>();
    }
    void TearDown() override
    {
        for (const QString& identifier : fFactories)
            QvShellRegistry::shared().removeFactory(identifier);
        QvNotificationCenter::defaultCenter().removeObserver(&fObserver);
        fDelegate.reset();
        QvShellLinks::clearAll();
        QvSetDialogsSuppressed(false);
        fDispatcher->stop();
        QvMainThreadDispatcherInstall(fPrevious);
        QvShellStateShared().reset();
    }

    // Registers a factory for the test's scope.
    void registerFactory(const QString& identifier, QvWidgetFactory factory)
    {
        QvShellRegistry::shared().registerFactory(identifier, std::move(factory));
        fFactories.push_back(identifier);
    }

    AppDelegate& delegate() { return *fDelegate; }

    std::shared_ptr<QvQtMainThreadDispatcher> fDispatcher = std::make_shared<QvQtMainThreadDispatcher>();
    std::shared_ptr<QvMainThreadDispatcher> fPrevious;
    std::unique_ptr<AppDelegate> fDelegate;
    QObject fObserver; // observer of the notices a test listens to
    std::vector<QString> fFactories;
};

} // namespace mavrel::test
