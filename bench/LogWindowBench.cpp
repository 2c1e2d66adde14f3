// Following a long log in the log window: the whole file (10 MB by default) at opening, then lines
// appended one by one from another thread through the main-thread hop, as the log monitor delivers
// them. The reference, measured in the same run, sets the same final text once with setPlainText.
// Prints ours / reference (best of the runs); exits non-zero when the window's text is not the log.
//
//   bench_LogWindowBench [--megabytes M] [--lines N] [--runs R]

#include "shell/QvApplication.h"
#include "shell/core/QtMainThreadDispatcher.h"
#include "ui/windows/LogWindowController.h"

#include <QCoreApplication>
#include <QPlainTextEdit>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string LogLine(int index)
{
    char line[160];
    std::snprintf(line, sizeof line,
                  "2026-12-11 18:00:%02d.%03d Mavrel[4242] A001C%03d_F%06d.ari copied and verified, xxh64 %016x\n",
                  index % 60, index % 1000, index / 1000 % 1000, index, unsigned(index) * 2654435761u);
    return line;
}

// Opens a window, delivers the first text, then the lines from a worker; the seconds taken.
double Follow(const std::string& first, const std::vector<std::string>& lines, std::string* shown)
{
    LogWindowController window;
    const Clock::time_point start = Clock::now();
    (void)window.updateLogContent(first); // only its time counts here
    std::atomic<bool> done = false;
    std::thread worker([&] {
        for (const std::string& line : lines)
            window.updateLogContent(line);
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    const double seconds = Since(start);
    *shown = window.findChild<QPlainTextEdit*>(QStringLiteral("LogContent"))->toPlainText().toStdString();
    return seconds;
}

double Reference(const std::string& text)
{
    QPlainTextEdit edit;
    edit.setReadOnly(true);
    const Clock::time_point start = Clock::now();
    edit.setPlainText(QString::fromStdString(text));
    return Since(start);
}

} // namespace

int main(int argc, char** argv)
{
    int megabytes = 10;
    int lineCount = 10000;
    int runs = 3;
    for (int index = 1; index + 1 < argc; ++index) {
        if (std::strcmp(argv[index], "--megabytes") == 0)
            megabytes = std::max(0, std::atoi(argv[index + 1]));
        else if (std::strcmp(argv[index], "--lines") == 0)
            lineCount = std::max(1, std::atoi(argv[index + 1]));
        else if (std::strcmp(argv[index], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[index + 1]));
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QvApplication application(argc, argv);
    auto dispatcher = std::make_shared<QvQtMainThreadDispatcher>();
    QvMainThreadDispatcherInstall(dispatcher);

    std::string first;
    for (int index = 0; first.size() < size_t(megabytes) * 1000 * 1000; ++index)
        first += LogLine(index);
    std::vector<std::string> lines;
    std::string whole = first;
    for (int index = 0; index < lineCount; ++index) {
        lines.push_back(LogLine(1000000 + index));
        whole += lines.back();
    }

    double ours = 1e9;
    double reference = 1e9;
    bool exact = true;
    for (int run = 0; run < runs; ++run) {
        std::string shown;
        ours = std::min(ours, Follow(first, lines, &shown));
        exact = exact && shown == whole;
        reference = std::min(reference, Reference(whole));
    }
    QvMainThreadDispatcherInstall(nullptr);
    dispatcher->stop();
    std::printf("log=%zu bytes, appended lines=%d, runs=%d\n", first.size(), lineCount, runs);
    std::printf("window, whole file then line by line: %.4f s\n", ours);
    std::printf("setPlainText of the final text once:   %.4f s\n", reference);
    std::printf("ratio window / setPlainText: %.2f (target at most 3)\n", reference > 0 ? ours / reference : 0.0);
    if (!exact) {
        std::printf("the window's text is not the log\n");
        return 1;
    }
    return 0;
}
