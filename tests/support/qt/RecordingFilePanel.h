#pragma once
// A file panel for tests: records every request and answers from a script (the paths, or none for
// a cancelled panel) instead of showing anything. Main thread.

#include "shell/FilePanel.h"

#include <deque>
#include <string>
#include <vector>

namespace mavrel::test {

class RecordingFilePanel
{
public:
    // Installs itself; the previous panel comes back at scope end.
    RecordingFilePanel();
    ~RecordingFilePanel();
    RecordingFilePanel(const RecordingFilePanel&) = delete;
    RecordingFilePanel& operator=(const RecordingFilePanel&) = delete;

    // The answers of the next panels, in order; then a cancelled panel.
    void queueAnswer(std::vector<std::string> paths) { fAnswers.push_back({true, std::move(paths)}); }
    void queueCancel() { fAnswers.push_back({false, {}}); }

    const std::vector<QvFilePanelRequest>& requests() const { return fRequests; }

private:
    QvFilePanelPresenter fPrevious;
    struct Answer
    {
        bool chosen;
        std::vector<std::string> paths;
    };
    std::deque<Answer> fAnswers;
    std::vector<QvFilePanelRequest> fRequests;
};

} // namespace mavrel::test
