// The task page: the shown job's tasks as a table refreshed by a timer, and its keyboard and header.

#include "ui/mainpane/TaskVC.h"

#include "foundation/QvString.h"
#include "shell/AppDelegate.h"
#include "shell/ShellDeclarations.h"
#include "shell/ShellLinks.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/Notifications.h"
#include "shell/core/ShellState.h"
#include "shell/style/ColorPalette.h"
#include "shell/style/FontStyle.h"
#include "ui/mainpane/JobResultLine.h"
#include "ui/mainpane/LandingViewController.h"
#include "ui/mainpane/QvHeaderButton.h"
#include "ui/mainpane/QvSplitViewController.h"
#include "ui/mainpane/TaskRowDelegate.h"
#include "ui/mainpane/TaskTableModel.h"
#include "ui/toolkit/PlainToolTip.h"
#include "ui/toolkit/QvLocalised.h"
#include "ui/toolkit/QvView.h"
#include "ui/toolkit/UiErrors.h"

#include <QLabel>
#include <QListView>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

// The results list by keyboard: with the focus it stands on the first row in view, so that the first
// Page Down or arrow already scrolls (the rows are never selected).
class ResultsList : public QListView
{
public:
    using QListView::QListView;

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        QListView::focusInEvent(event);
        if (!currentIndex().isValid() && model() != nullptr && model()->rowCount() > 0) {
            const QModelIndex inView = indexAt(QPoint(1, 1));
            setCurrentIndex(inView.isValid() ? inView : model()->index(0, 0));
        }
    }
};

using namespace QvNotifications::Internal;

constexpr int32_t kStatusFinished = 1;
constexpr int32_t kStatusErrored = 2;
constexpr int32_t kStatusCancelled = 15;

QPointer<TaskVC> gShared;

} // namespace

TaskVC::TaskVC(QWidget* parent) : QvMainPaneController(parent)
{
    setObjectName(QString::fromUtf8(fStoryBoardID));
    fResultLine = new JobResultLine(QStringLiteral("fResultLine"), QMargins(12, 6, 12, 6), fView);
    fPageLayout->addWidget(fResultLine);
    fModel = new TaskTableModel(this);
    fDelegate = new TaskRowDelegate(this);
    fTableView = new ResultsList(fView);
    fTableView->setObjectName(QStringLiteral("fTableView"));
    fTableView->setModel(fModel);
    fTableView->setItemDelegate(fDelegate);
    fTableView->setUniformItemSizes(true);
    fTableView->setSelectionMode(QAbstractItemView::NoSelection);
    // The list takes the focus so that a long job's rows scroll by keyboard.
    fTableView->setFocusPolicy(Qt::StrongFocus);
    fTableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    fTableView->setMouseTracking(true);
    fTableView->viewport()->setAttribute(Qt::WA_Hover);
    fTableView->setFrameShape(QFrame::NoFrame);
    fTableView->hide();
    fTableViewScrollView = fTableView;
    fPageLayout->addWidget(fTableView, 1);
    // Rows scrolled into view are drawn at once, not at the next tick (a second away once the job
    // has ended).
    connect(fTableView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { reloadTable(); });

    if (fJobViewButton != nullptr)
        connect(fJobViewButton, &QPushButton::clicked, this, [this] { handleImportButton(); });
    if (QvHeaderButton* remove = headerButton(fActionButtonTwo))
        connect(remove, &QPushButton::clicked, this, [this] { handleActionTwoButton(); });

    // Announced on the job's thread: the UUID is copied there and the work runs on the main thread,
    // dropped when the page is gone by then. The job's thread never waits for the main thread.
    QPointer<TaskVC> self(this);
    fNotificationConnections.push_back({[self](const QvNotification& notice) {
                                            const std::optional<std::string> uuid = QvNotificationJobUUID(notice);
                                            if (!uuid) {
                                                DLog("jobFinished(notification:) ended in ", kQvNoUUID);
                                                return;
                                            }
                                            PerformOnMain(false, true, [self, uuid = *uuid] {
                                                if (self)
                                                    self->jobFinished(uuid);
                                            });
                                        },
                                        Name::kJobFinished});
}

TaskVC::~TaskVC() = default;

TaskVC* TaskVC::shared()
{
    return gShared.data();
}

void TaskVC::viewWillAppear()
{
    QvMainPaneController::viewWillAppear();
    (void)loadInternalNotifications();
    const QvError error = setUpForAppearance();
    if (error != kQvNoError)
        DLog("Failed on viewWillAppear(), ", error);
    // Read again: a job cancelled shows the landing page even when everything else could be shown.
    QvError statusError = kQvNoError;
    const std::optional<int32_t> status = GetIntData(fData, "kStatusCodeFrameType", "kStatusCodeKey", &statusError);
    if (status == kStatusCancelled || error != kQvNoError)
        handOverToLandingPage(status == kStatusCancelled);
    gShared = this;
}

QvError TaskVC::setUpForAppearance()
{
    QvError error = checkUIProperties();
    if (error != kQvNoError)
        return error;
    std::optional<QvPlistValue> job = fAppDelegate != nullptr ? fAppDelegate->getJobInfo() : std::nullopt;
    if (!job)
        return kQvTaskPageNoJobPacket;
    fData = *job;
    if ((error = extractData()) != kQvNoError || (error = setHeader()) != kQvNoError ||
        (error = setupTableView()) != kQvNoError)
        return error;
    fResultLine->showLineOf(&fData);
    return setupUpdateTimer(kOngoingUpdateInterval);
}

void TaskVC::handOverToLandingPage(bool cancelled)
{
    const std::string title =
        cancelled ? QvStringGetLocalizeNSString("kJobCanceled") : QvStringGetLocalizeNSString("kAnErrorOccured");
    // A cancelled job's page says what the cancel left.
    LandingViewController::showErrorModeFromNowOn(title, cancelled ? fJobUUID.value_or(std::string()) : std::string());
    if (QvSplitViewController* switcher = QvSplitViewController::shared())
        switcher->pageDidNotLoad();
}

void TaskVC::viewWillDisappear()
{
    QvMainPaneController::viewWillDisappear();
    const QvError error = unloadInternalNotifications();
    if (error != kQvNoError)
        DLog("Failed on viewWillDisappear(), ", error);
    // Out of view the page polls nothing, whatever unloading answered.
    if (fUpdateTimer != nullptr)
        fUpdateTimer->stop();
}

QvError TaskVC::extractData()
{
    QvError error = kQvNoError;
    const std::optional<std::string> jobID = GetStringData(fData, "kJobIDFrameType", "kJobIDKey", &error);
    if (!jobID)
        return error;
    fPageTitleString = jobID;
    const std::optional<int32_t> status = GetIntData(fData, "kStatusCodeFrameType", "kStatusCodeKey", &error);
    if (!status)
        return error;
    fStatusCode = status;
    const std::optional<std::string> uuid = GetStringData(fData, "kUUIDFrameType", "kUUIDKey", &error);
    if (!uuid)
        return error;
    fJobUUID = uuid;
    return kQvNoError;
}

QvError TaskVC::checkUIProperties()
{
    if (fView == nullptr || fPageTitle == nullptr || fTableView == nullptr || fTableViewScrollView == nullptr ||
        fJobViewButton == nullptr || fTaskViewButton == nullptr)
        return kQvNoView;
    return kQvNoError;
}

QvError TaskVC::setHeader()
{
    QvError error = QvMainPaneController::setHeader();
    if (error == kQvNoError)
        error = setJobAndTaskButtonTitles();
    if (error != kQvNoError)
        return error;
    QString remove;
    if (error = QvLocalised("kDeleteJob", &remove); error != kQvNoError)
        return error;
    if (QvHeaderButton* button = headerButton(fActionButtonTwo)) {
        button->setText(remove);
        const bool ended =
            fStatusCode == kStatusFinished || fStatusCode == kStatusErrored || fStatusCode == kStatusCancelled;
        button->setVisible(ended);
    }
    const QString title = QString::fromStdString(fPageTitleString.value_or(std::string()));
    fPageTitle->setText(title);
    fPageTitle->setToolTip(QvPlainToolTip(title));
    fJobViewButton->show();
    fTaskViewButton->show();
    return kQvNoError;
}

QvError TaskVC::setColor()
{
    QvError error = QvMainPaneController::setColor();
    if (error != kQvNoError)
        return error;
    const std::optional<QvColor> background = ColorPalette::mainPaneBackgroundColor();
    const std::optional<QvColor> title = ColorPalette::taskPageTitle();
    const std::optional<QvColor> jobButton = ColorPalette::taskVCJobViewButton();
    const std::optional<QvColor> deleteButton = ColorPalette::taskVCDeleteButton();
    const std::optional<QvColor> buttonTitle = ColorPalette::pageButtonTitle();
    if (!background || !background->nsColor || !title || !title->nsColor || !jobButton || !jobButton->nsColor ||
        !deleteButton || !deleteButton->nsColor || !buttonTitle || !buttonTitle->nsColor)
        return 2074;
    QPalette table = fTableView->palette();
    table.setColor(QPalette::Base, *background->nsColor);
    table.setColor(QPalette::Window, *background->nsColor);
    fTableView->setPalette(table);
    fTableView->viewport()->setAutoFillBackground(true);

    const std::optional<QFont> titleFont = FontStyle::named(QStringLiteral("HelveticaNeue-Bold"), 25, &error);
    if (!titleFont)
        return error;
    fPageTitle->setFont(*titleFont);
    QPalette titlePalette = fPageTitle->palette();
    titlePalette.setColor(QPalette::WindowText, *title->nsColor);
    fPageTitle->setPalette(titlePalette);
    if ((error = fResultLine->setColor()) != kQvNoError)
        return error;

    const std::optional<QFont> buttonFont = FontStyle::headerTitleString(&error);
    if (!buttonFont)
        return error;
    // The page's own tab shows as the selected one.
    fTaskViewButton->setLook(ColorPalette::kHeaderBlue, Qt::white, *buttonFont);
    fJobViewButton->setLook(*jobButton->nsColor, *buttonTitle->nsColor, *buttonFont);
    if (QvHeaderButton* remove = headerButton(fActionButtonTwo))
        remove->setLook(*deleteButton->nsColor, *buttonTitle->nsColor, *buttonFont);
    return kQvNoError;
}

QvError TaskVC::setupTableView()
{
    fTableView->show();
    return kQvNoError;
}

QvError TaskVC::setupUpdateTimer(int interval)
{
    if (fUpdateTimer != nullptr) {
        fUpdateTimer->stop();
        delete fUpdateTimer;
        fUpdateTimer = nullptr;
    }
    fUpdateTimer = new QTimer(this);
    fUpdateTimer->setObjectName(QStringLiteral("fUpdateTimer"));
    fUpdateTimer->setInterval(interval);
    connect(fUpdateTimer, &QTimer::timeout, this, [this] { reloadTable(); });
    fUpdateTimer->start();
    return kQvNoError;
}

std::pair<int, int> TaskVC::visibleRows() const
{
    const int count = fModel->rowCount();
    if (count == 0 || fTableView == nullptr)
        return {0, -1};
    // Rows are all 50 high: the rows in view follow from the scroll offset alone, without asking
    // the view for items it may not have laid out yet.
    const int offset = std::max(0, fTableView->verticalScrollBar()->value());
    const int height = std::max(1, fTableView->viewport()->height());
    const int first = std::min(count - 1, offset / TaskRowDelegate::kRowHeight);
    const int last = std::min(count - 1, (offset + height - 1) / TaskRowDelegate::kRowHeight);
    return {first, last};
}

void TaskVC::reloadTable()
{
    // A table reset within the reload moves the scroll bar, which asks for a reload again.
    if (fAppDelegate == nullptr || fReloading)
        return;
    const QScopedValueRollback<bool> reloading(fReloading, true);
    QvError error = kQvNoError;
    const uint32_t count = fAppDelegate->getTaskCountForCurrentJob(&error);
    if (error != kQvNoError)
        DLog("numberOfRows(in:) error with getting task count");
    fModel->setCount(
        static_cast<int>(std::min<uint32_t>(count, static_cast<uint32_t>(std::numeric_limits<int>::max()))),
        fJobUUID.value_or(std::string()));
    const auto [first, last] = visibleRows();
    fModel->keepOnly(first, last);
    const bool cancelled = fStatusCode == kStatusCancelled;
    for (int row = first; row <= last; ++row) {
        QvError taskError = kQvNoError;
        const std::optional<QvPlistValue> task = fAppDelegate->getTask(static_cast<uint32_t>(row), &taskError);
        if (!task || taskError != kQvNoError) {
            fModel->clearRow(row);
            continue;
        }
        const QvError rowError = fModel->updateRow(row, *task, cancelled);
        if (rowError != kQvNoError)
            DLog("there was an error setting up or updating ", rowError);
    }
    fModel->rowsChanged(first, last);
}

void TaskVC::jobFinished(const std::string& uuid)
{
    const QvShellState& state = QvShellStateShared();
    if (state.fJobUUID.empty() || !state.fDisplayOnGoingJob.get())
        return;
    if (uuid != state.fJobUUID)
        return;
    (void)setupUpdateTimer(kPostJobUpdateInterval); // it never fails
    // The header was drawn from the status the job had when the page appeared: the job has ended
    // now, so its delete button shows, as on a page opened after the end.
    std::optional<QvPlistValue> job = fAppDelegate != nullptr ? fAppDelegate->getJobInfo() : std::nullopt;
    if (!job)
        return;
    fData = std::move(*job);
    QvError error = extractData();
    if (error == kQvNoError)
        error = setHeader();
    fResultLine->showLineOf(&fData);
    if (error != kQvNoError)
        DLog("jobFinished(notification:) ended in ", error);
}

void TaskVC::handleImportButton()
{
    QvShellState& state = QvShellStateShared();
    if (fAppDelegate == nullptr || state.fJobUUID.empty() ||
        (state.fNextLiveMainPanePage != MainPanePages::kOnGoingJobs &&
         state.fNextLiveMainPanePage != MainPanePages::kResultsPage))
        return;
    fAppDelegate->openPage(MainPanePages::kOnGoingJobs, state.fJobUUID);
}

void TaskVC::handleActionTwoButton()
{
    const QvShellState& state = QvShellStateShared();
    AppDelegate* delegate = fAppDelegate;
    if (delegate == nullptr || !state.fDisplayOnGoingJob.get() || state.fJobUUID.empty())
        return;
    // Opening the new-job page clears the shown job and replaces this page: what the rest needs is
    // copied first, and nothing of the page is touched afterwards.
    const std::string uuid = state.fJobUUID;
    delegate->openPage(MainPanePages::kNewJobPage, std::nullopt);
    if (delegate->deleteJob(uuid) != kQvNoError)
        return; // the job still exists: its row stays (the delegate has shown why)
    if (QvJobListLink* jobList = QvShellLinks::jobList().get())
        jobList->removeJobCell(QString::fromStdString(uuid));
}
