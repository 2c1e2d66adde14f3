#pragma once
// A delegate with the whole back end over the program's Qt dispatcher, for the delegate's tests:
// fresh shell state and links, and the registry factories a test adds removed again at its end.

#include "jobcenter/jobs/Job.h"
#include "jobcenter/jobs/JobCenter.h"
#include "jobcenter/support/JobPackets.h"
#include "shell/AppDelegate.h"
#include "shell/ModalRun.h"
#include "shell/ShellLinks.h"
#include "shell/ShellRegistry.h"
#include "shell/core/GlobalQueues.h"
#include "shell/core/Interface.h"
#include "shell/core/NotificationCenter.h"
#include "shell/core/QtMainThreadDispatcher.h"
#include "shell/core/ShellState.h"
#include "support/TestSupport.h"
#include "support/qt/RecordingPresenter.h"

#include <QTest>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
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
        fDelegate = std::make_unique<AppDelegate>(backEndOptions());
        JobCenter::shared()->setStatusObserver([this](const JobRef& job, QvStatus) {
            std::lock_guard lock(fJobsMutex);
            if (std::find(fJobUUIDs.begin(), fJobUUIDs.end(), job->jobUUID()) == fJobUUIDs.end())
                fJobUUIDs.push_back(job->jobUUID());
        });
    }
    // What the back end is built with.
    virtual TopMavrelOptions backEndOptions() { return {}; }
    void TearDown() override
    {
        // Background work (exports) ends before the back end goes.
        QTRY_VERIFY_WITH_TIMEOUT(QvGlobalQueues::shared().running() == 0, 60000);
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
    Interface& bridge() { return *fDelegate->fInterface(); }

    // Starts a job copying the sources to the destinations through the bridge; its UUID, or "" when
    // the back end refused it.
    std::string startJob(const std::string& jobID, const std::vector<std::string>& sources,
                         const std::vector<std::string>& destinations)
    {
        const size_t before = jobCount();
        if (bridge().createNewJob(MakeJobPacket(jobID, sources, destinations)) != 0)
            return {};
        if (!QTest::qWaitFor([&] { return jobCount() > before; }, 60000))
            return {};
        std::lock_guard lock(fJobsMutex);
        return fJobUUIDs.back();
    }
    // Waits until the job has ended and archived itself.
    bool waitForJobEnd(const std::string& uuid)
    {
        return QTest::qWaitFor(
            [&] {
                QvError error = 0;
                return !bridge().isJobActive(uuid, &error) && error == 0 && bridge().getArchiveCount() > 0;
            },
            60000);
    }

    std::shared_ptr<QvQtMainThreadDispatcher> fDispatcher = std::make_shared<QvQtMainThreadDispatcher>();
    std::shared_ptr<QvMainThreadDispatcher> fPrevious;
    std::unique_ptr<AppDelegate> fDelegate;
    QObject fObserver; // observer of the notices a test listens to
    std::vector<QString> fFactories;
    RecordingPresenter fPresenter; // every dialog is recorded, none is shown

private:
    size_t jobCount()
    {
        std::lock_guard lock(fJobsMutex);
        return fJobUUIDs.size();
    }
    std::mutex fJobsMutex;
    std::vector<std::string> fJobUUIDs;
};

} // namespace mavrel::test
