// A file panel for tests that records requests and answers from a script.

#include "support/qt/RecordingFilePanel.h"

#include <utility>

namespace mavrel::test {

RecordingFilePanel::RecordingFilePanel()
{
    fPrevious = QvFilePanelPresenterInstall([this](const QvFilePanelRequest& request) -> QvFilePanelAnswer {
        fRequests.push_back(request);
        if (fAnswers.empty())
            return std::nullopt;
        Answer answer = std::move(fAnswers.front());
        fAnswers.pop_front();
        if (!answer.chosen)
            return std::nullopt;
        return std::move(answer.paths);
    });
}

RecordingFilePanel::~RecordingFilePanel()
{
    QvFilePanelPresenterInstall(std::move(fPrevious));
}

} // namespace mavrel::test
