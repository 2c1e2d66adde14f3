#pragma once
// A dialog presenter for tests: records every dialog (type, prompt, code, thread, how many dialogs
// were open when it opened) and answers from a script instead of showing anything. While open, a
// dialog can run a nested event loop until a condition holds, so a test can have a later dialog
// open over it. Main thread (where presenters run).

#include "shell/DialogPresenter.h"

#include <deque>

class QDialog;
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace mavrel::test {

struct PresentedDialog
{
    QvDialogRequest request;
    std::thread::id thread;
    int depth = 0; // dialogs open, this one included
    int answer = 0;
};

class RecordingPresenter
{
public:
    // Installs itself; the previous presenter comes back at scope end.
    RecordingPresenter();
    ~RecordingPresenter();
    RecordingPresenter(const RecordingPresenter&) = delete;
    RecordingPresenter& operator=(const RecordingPresenter&) = delete;

    // The answers of the next dialogs, in order; then `fallback`.
    void queueAnswers(std::vector<int> answers) { fAnswers.insert(fAnswers.end(), answers.begin(), answers.end()); }
    void setFallbackAnswer(int answer) { fFallback = answer; }
    // Runs inside each dialog before it answers (for checks while it is open).
    void setWhileOpen(std::function<void(const PresentedDialog&)> action) { fWhileOpen = std::move(action); }
    // The first dialog stays open, processing events, until the condition holds (at most a minute).
    void holdFirstUntil(std::function<bool()> condition) { fHoldFirst = std::move(condition); }
    // Each dialog is a real modal dialog (offscreen) run until something ends it; its answer is then
    // the result it ended with. The dialog being shown is currentDialog().
    void setRealDialogs(bool real) { fRealDialogs = real; }
    QDialog* currentDialog() const { return fCurrent; }

    const std::vector<PresentedDialog>& dialogs() const { return fDialogs; }
    size_t count() const { return fDialogs.size(); }
    int openNow() const { return fOpen; }

private:
    int present(const QvDialogRequest& request);

    QvDialogPresenter fPrevious;
    std::deque<int> fAnswers;
    int fFallback = 0;
    std::function<void(const PresentedDialog&)> fWhileOpen;
    std::function<bool()> fHoldFirst;
    std::vector<PresentedDialog> fDialogs;
    int fOpen = 0;
    bool fRealDialogs = false;
    QDialog* fCurrent = nullptr;
};

} // namespace mavrel::test
