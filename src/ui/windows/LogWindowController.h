#pragma once
// The log window: the whole log file when it opens, then each piece appended to the file, added at
// the end of the text as the back end's log monitor delivers it. Appending never rebuilds the text,
// so a long log stays cheap to follow. The window opens at once: the monitor starts (and reads the
// whole file) on a thread of its own, and a long text is shown in pieces, the window serving the
// user between them. The window stays on screen with what it set up when a step
// fails (the code is printed). Closing stops the monitor; a failed stop keeps the window (hidden)
// so the next request only brings it back.

#include "foundation/QvError.h"
#include "shell/ShellLinks.h"
#include "shell/Squeegee.h"
#include "ui/toolkit/QvView.h"
#include "ui/toolkit/QvWindowController.h"
#include "ui/toolkit/UiErrors.h"

#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class LogWindowController;
class QPlainTextEdit;

// The content view: follows the light or dark appearance at every layout.
class LogView : public QvView
{
public:
    explicit LogView(QWidget* parent = nullptr);

    void setLogWindowController(LogWindowController* controller) { fLogWindowController = controller; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QPointer<LogWindowController> fLogWindowController;
};

class LogWindowController : public QvWindowController, public Squeegee, public QvLogWindowLink
{
public:
    explicit LogWindowController(QWidget* parent = nullptr);
    ~LogWindowController() override;

    void windowDidLoad();
    [[nodiscard]] QvError setWindowTitle();
    [[nodiscard]] QvError setWindowColor();
    [[nodiscard]] QvError setupLogContent();
    [[nodiscard]] QvError setColor() override;

    // Appends the text (from any thread: the caller waits until it is shown); 2160 without text.
    [[nodiscard]] QvError updateLogContentWith(const std::string* text);

    // QvLogWindowLink
    QWidget* window() override { return this; }
    [[nodiscard]] QvError updateLogContent(const std::string& text) override;
    void clearLogContent() override;

    // The monitor's start code of the last opening (0 when it runs); waits for the start to return,
    // serving the main thread meanwhile.
    [[nodiscard]] QvError loadError();
    // The most text shown in one turn of the main thread.
    static constexpr size_t kPieceBytes = 64 * 1024;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void appendOnMain(const std::string& text);
    // Stops the monitor while the main thread keeps serving the monitor's waiting delivery.
    [[nodiscard]] QvError stopMonitor();
    // Waits for the thread starting the monitor, serving the main thread meanwhile.
    void finishStarting();
    // Called on the main thread: waits until `done`, running the pieces the monitor hands to the
    // main thread meanwhile. Asleep between them: woken by a piece or by `done` (see wakeMain).
    void serveMainUntil(const std::atomic<bool>& done);
    // Wakes a main thread in serveMainUntil: a piece waits for it, or what it waits for is done.
    void wakeMain(int piecesWaiting);

    QvView* fView = nullptr;
    LogView* fLogView = nullptr;
    QPlainTextEdit* fLogContent = nullptr;

    QvError fLoadError = kQvNoError;
    std::atomic<bool> fClosing = false;
    bool fMonitorRunning = false;
    // Starts the monitor; its code in fStartCode once fStarted.
    std::thread fStarter;
    std::atomic<bool> fStarted = true;
    std::atomic<QvError> fStartCode = kQvNoError;
    // Counts the clears: pieces of a text read before a clear are not shown after it.
    std::atomic<uint64_t> fClears = 0;
    std::mutex fServeMutex;
    std::condition_variable fServe;
    int fPiecesWaiting = 0; // handed to the main thread and not yet run there; under fServeMutex
};
