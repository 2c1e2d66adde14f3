#pragma once
// What the naming-conflict page needs of the warnings view that hosts it: the content the pop-over
// returns to when the user hides the question, and the warnings view's fIsActive flag. The job
// list's warnings view implements it; tests use a stand-in. The view controller it returns tells
// the page whether the warnings view still exists, so an implementation lives at least as long as
// that controller (the warnings view controller itself, normally).
//
// Hiding: the page takes itself out of the pop-over and hands itself to keepConflictPage(); the
// warnings view keeps it (its parent from then on) and shows it again on its button. The question
// stays open and its waiting thread keeps waiting.

class QvViewController;

class QvConflictWarningsView
{
public:
    virtual ~QvConflictWarningsView() = default;

    // The warnings view controller, which the pop-over shows in place of the conflict page.
    virtual QvViewController* conflictWarningsContent() = 0;
    // Receives the conflict page taken out of the pop-over; the warnings view owns it from then on.
    virtual void keepConflictPage(QvViewController* conflictPage) = 0;
    // fIsActive: a conflict pop-over re-shown by the warnings button is open. Written under its lock.
    virtual void setConflictIsActive(bool active) = 0;
};
