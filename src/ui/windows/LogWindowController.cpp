// The log window: the whole log file, then each appended piece.

#include "ui/windows/LogWindowController.h"
#include "ui/windows/TextWindowStyle.h"

#include "platform/MainThreadDispatcher.h"
#include "shell/AppDelegate.h"
#include "shell/core/Interface.h"
#include "ui/toolkit/UiErrors.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

LogView::LogView(QWidget* parent) : QvView(parent) {}

void LogView::resizeEvent(QResizeEvent* event)
{
    QvView::resizeEvent(event);
    if (fLogWindowController)
        (void)fLogWindowController->setWindowColor(); // a colour not found leaves the last one
}

void LogView::changeEvent(QEvent* event)
{
    QvView::changeEvent(event);
    // The application's appearance changed: recolour at the next layout pass.
    if (event->type() == QEvent::ApplicationPaletteChange && fLogWindowController)
        (void)fLogWindowController->setWindowColor(); // a colour not found leaves the last one
}

LogWindowController::LogWindowController(QWidget* parent) : QvWindowController(parent)
{
    setObjectName(QStringLiteral("LogWindowController"));
    resize(720, 520);
    fView = new QvView(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(fView);
    auto* layout = new QVBoxLayout(fView);
    layout->setContentsMargins(16, 12, 16, 16);
    fTitle = new QLabel(fView);
    fTitle->setObjectName(QStringLiteral("LogWindowTitle"));
    layout->addWidget(fTitle);
    fLogView = new LogView(fView);
    auto* content = new QVBoxLayout(fLogView);
    content->setContentsMargins(0, 0, 0, 0);
    fLogContent = new QPlainTextEdit(fLogView);
    fLogContent->setObjectName(QStringLiteral("LogContent"));
    // The log can be long: no undo history, no wrapping work per append beyond the new lines.
    fLogContent->setUndoRedoEnabled(false);
    content->addWidget(fLogContent);
    layout->addWidget(fLogView, 1);
    windowDidLoad();
}

LogWindowController::~LogWindowController()
{
    // A window destroyed without closing (quitting) still leaves no monitor feeding it.
    fClosing = true;
    finishStarting();
    if (fMonitorRunning)
        (void)stopMonitor(); // the window goes either way
}

void LogWindowController::windowDidLoad()
{
    QvError error = kQvNoError;
    if (fLogView == nullptr || fLogContent == nullptr || fTitle == nullptr)
        error = kQvNoView;
    if (error == kQvNoError)
        error = setWindowTitle();
    if (error == kQvNoError)
        error = setWindowColor();
    if (error == kQvNoError)
        error = setupLogContent();
    Interface* bridge = fAppDelegate != nullptr ? fAppDelegate->fInterface() : nullptr;
    if (error == kQvNoError && bridge == nullptr)
        error = fLoadError = kQvNoDelegate;
    if (fLogView != nullptr)
        fLogView->setLogWindowController(this);
    if (error != kQvNoError) {
        std::cout << "Error loading log window " << error << std::endl;
        return;
    }
    // Registered first: the monitor delivers the whole file before start returns. It reads a file
    // of up to the size at which the log rotates: off the main thread, so the window opens at once.
    QvShellLinks::logWindow().set(this, this);
    fStarted = false;
    fStarter = std::thread([this, bridge] {
        const QvError code = bridge->startLoggerMonitor();
        if (code != kQvNoError)
            std::cout << "Error loading log window " << code << std::endl;
        fStartCode = code;
        fStarted = true;
        wakeMain(0);
    });
}

void LogWindowController::wakeMain(int piecesWaiting)
{
    {
        std::lock_guard lock(fServeMutex);
        fPiecesWaiting += piecesWaiting;
    }
    fServe.notify_all();
}

void LogWindowController::serveMainUntil(const std::atomic<bool>& done)
{
    // Another request of the thread waited for (an alert it raises) is served within this.
    constexpr std::chrono::milliseconds kOtherRequests(10);
    const std::shared_ptr<QvMainThreadDispatcher> dispatcher = QvMainThreadDispatcherCurrent();
    std::unique_lock lock(fServeMutex);
    while (!done) {
        lock.unlock();
        const size_t ran = dispatcher ? dispatcher->pump(16) : 0;
        lock.lock();
        // A piece counted but not yet queued is queued a moment later: looked for again at once.
        if (ran == 0)
            fServe.wait_for(lock, kOtherRequests, [&] { return done || fPiecesWaiting > 0; });
    }
}

void LogWindowController::finishStarting()
{
    if (!fStarter.joinable())
        return;
    // The start may be handing the file to the main thread: it is served while waited for.
    serveMainUntil(fStarted);
    fStarter.join();
    fLoadError = fStartCode;
    fMonitorRunning = fLoadError == kQvNoError;
}

QvError LogWindowController::loadError()
{
    finishStarting();
    return fLoadError;
}

QvError LogWindowController::setWindowTitle()
{
    return QvStyleTextWindowTitle(this, fTitle, "kLogWindowTitle");
}

QvError LogWindowController::setColor()
{
    return QvSqueegeeSetColor(this, fView, fAppDelegate != nullptr);
}

QvError LogWindowController::setWindowColor()
{
    return QvStyleTextWindowColours(this, fView, fTitle, fLogContent, fAppDelegate != nullptr);
}

QvError LogWindowController::setupLogContent()
{
    return QvSetupTextWindowContent(fLogContent);
}

QvError LogWindowController::updateLogContentWith(const std::string* text)
{
    if (text == nullptr) {
        std::cout << "Error in updateLogContent() " << kQvLogWindowNoText << std::endl;
        return kQvLogWindowNoText;
    }
    // A long text goes in pieces, each ending at a line's end where one is near: the main thread
    // serves the user between them. A clear meanwhile drops the pieces not yet shown.
    const uint64_t clears = fClears;
    QPointer<LogWindowController> self(this);
    for (size_t start = 0; start < text->size() && !fClosing && fClears == clears;) {
        size_t length = std::min(kPieceBytes, text->size() - start);
        if (start + length < text->size())
            if (const size_t lineEnd = text->rfind('\n', start + length - 1);
                lineEnd != std::string::npos && lineEnd >= start)
                length = lineEnd + 1 - start;
        const std::string piece = text->substr(start, length);
        start += length;
        // Counted until it has run on the main thread, which may be asleep waiting for this thread.
        wakeMain(1);
        const bool ran = SafeSyncDispatchOnMain([self, &piece, clears] {
            if (!self)
                return;
            if (self->fClears == clears)
                self->appendOnMain(piece);
            self->wakeMain(-1);
        });
        if (!ran)
            wakeMain(-1);
    }
    return kQvNoError;
}

QvError LogWindowController::updateLogContent(const std::string& text)
{
    return updateLogContentWith(&text);
}

void LogWindowController::appendOnMain(const std::string& text)
{
    if (fLogContent == nullptr || text.empty())
        return;
    // Appended at the end through a cursor: the text already shown is never rebuilt.
    QTextCursor cursor(fLogContent->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromUtf8(text.data(), qsizetype(text.size())));
    QScrollBar* bar = fLogContent->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void LogWindowController::clearLogContent()
{
    ++fClears;
    if (fLogContent != nullptr)
        fLogContent->clear();
}

QvError LogWindowController::stopMonitor()
{
    Interface* bridge = fAppDelegate != nullptr ? fAppDelegate->fInterface() : nullptr;
    if (bridge == nullptr)
        return kQvNoDelegate;
    fClosing = true;
    // The monitor's thread may be waiting for the main thread to show a piece while stop waits
    // for that thread: stop on a helper thread and serve the main thread's queue meanwhile.
    std::atomic<bool> done = false;
    QvError error = kQvNoError;
    std::thread stopper([this, bridge, &error, &done] {
        error = bridge->stopLoggerMonitor();
        done = true;
        wakeMain(0);
    });
    serveMainUntil(done);
    stopper.join();
    if (error == kQvNoError)
        fMonitorRunning = false;
    else
        fClosing = false;
    return error;
}

void LogWindowController::closeEvent(QCloseEvent* event)
{
    // What the start has not shown yet is not shown: it returns at once.
    fClosing = true;
    finishStarting();
    fClosing = false;
    if (fMonitorRunning && stopMonitor() != kQvNoError) {
        // The delegate keeps this window: the next request brings it back, fed as before.
        setAttribute(Qt::WA_DeleteOnClose, false);
    } else if (QvShellLinks::logWindow().owner() == this) {
        QvShellLinks::logWindow().clear();
    }
    QvWindowController::closeEvent(event);
}
