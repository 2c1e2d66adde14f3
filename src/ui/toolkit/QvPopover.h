#pragma once
// The program's one pop-over: a frameless window showing a view controller next to a rectangle of
// an anchor widget, on a preferred edge (0 left, 1 top, 2 right, 3 bottom of the rectangle), flipped
// to the opposite edge when it would leave the area it keeps to (below).
//
// Behaviours: transient (1) closes on any click outside it; semi-transient (2) closes on a click
// elsewhere in the anchor's window (a press on a toggle button that anchors it is left to the
// button) or on Escape, in it or in a window it came from, when no pop-over came from it in turn;
// application-defined (0) closes only when told.
// On Wayland a pop-over is drawn in the window it belongs to, over the window's own views, instead of
// being a window of its own: a compositor gives a window that closes no keyboard back at once (a
// second later, or never), and keys typed meanwhile are lost; a popup of the compositor's, for its
// part, is refused when opened from a key with a modifier. The window keeps the keyboard, and the
// pop-over behaves as one of its own would.
// The keyboard: a pop-over opened from the keyboard (the user's last press was a key) or holding a
// text field takes it: it becomes the active window with the focus on its first stop, so Tab and
// typing reach it and Escape closes it alone (an inner pop-over before the one it came from). A
// dialog or chooser it opened gives the keyboard back to it when it closes (a transient one, which
// the window system hides while a dialog it opened is up, comes back as it was, the focus where it
// was, unless it was closed meanwhile), and when it closes with the keyboard, the control that had
// the focus when it opened gets it again.
// A pop-over that opens by itself (a job's question) is told not to take the keyboard when shown:
// it waits beside its anchor, never taking keys from a field the user types in, and takes the
// keyboard when the user goes to it (takeKeyboardNow).
// It opens inside the window it belongs to, below that window's menu bar (the window of the pop-over
// it came from, for one opened from another), where the window has room for it (across its edge on
// one side of the anchor or the other, along it by its length), and inside the screen's free area. It is never taller than the screen's free area (less a
// margin): a longer content scrolls inside it, and it follows its content's size while shown.
// One that follows its anchor (a job row's question) moves with it when the anchor moves in its
// window (its list scrolls) and is out of sight, hidden without closing, while the middle of the
// rectangle is clipped away by the views around it.
// Closes the user starts ask the delegate first. The content's viewWillAppear() runs once per show
// and viewWillDisappear() once per close, whatever closes it: close(), the user, the anchor's
// destruction or the pop-over's own. Main thread.

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <vector>

class AppDelegate;
class QScrollArea;
class QWindow;
class QvPopover;
class QvViewController;

class QvPopoverDelegate
{
public:
    virtual ~QvPopoverDelegate() = default;
    // Asked before a close the user starts; false keeps the pop-over open.
    virtual bool popoverShouldClose(QvPopover* /*popover*/) { return true; }
    virtual void popoverDidClose(QvPopover* /*popover*/) {}
};

class QvPopover : public QWidget
{
public:
    enum class Behavior
    {
        kApplicationDefined = 0,
        kTransient = 1,
        kSemitransient = 2,
    };

    // The pop-over belongs to `owner`'s window (deleted with it); null makes a free window.
    explicit QvPopover(QWidget* owner = nullptr, Behavior behavior = Behavior::kTransient);
    ~QvPopover() override;

    Behavior behavior() const { return fBehavior; }
    // Applies from the next show.
    void setBehavior(Behavior behavior) { fBehavior = behavior; }

    // The content, which the pop-over takes (the previous one is deleted).
    void setContentViewController(QvViewController* content);
    QvViewController* contentViewController() const { return fContent; }
    // Hands the content back without deleting it (its viewWillDisappear() runs when shown): it has
    // no parent from then on and is the caller's. Null when there is none.
    QvViewController* takeContentViewController();

    // Told of closes; forgotten when `lifetime` is destroyed.
    void setDelegate(QvPopoverDelegate* delegate, QObject* lifetime);

    // Shows next to the rectangle (anchor coordinates). An open pop-over moves instead.
    void showRelativeTo(const QRect& rect, QWidget* anchor, int preferredEdge);
    bool isShown() const { return fShown; }
    // The edge it was last placed on after any flip.
    int shownEdge() const { return fShownEdge; }
    // It took the keyboard when it was last shown (or when asked since).
    bool tookKeyboard() const { return fTookKeyboard; }
    // False: a show leaves the keyboard where it is, whatever the last input was (applies from the
    // next show).
    void setTakesKeyboardWhenShown(bool takes) { fTakesKeyboardWhenShown = takes; }
    // The user went to the shown pop-over: it becomes the active window with the focus on its first
    // stop, and gives the keyboard back to `opener` (else to what had the focus, when that was outside
    // it) when it closes.
    void takeKeyboardNow(QWidget* opener = nullptr);
    // Its window has the keyboard, or has asked for it.
    bool hasKeyboard() const;
    // Gives the keyboard back to its opener without closing; nothing when it does not have it.
    void giveKeyboardBackNow();
    // The control the keyboard goes back to when it closes: the one that had the focus when it was
    // shown, else its anchor.
    QWidget* opener() const { return fOpener.data(); }
    // Moves with the anchor and hides while its rectangle is out of sight (applies from the next show).
    void setFollowsAnchor(bool follows) { fFollowsAnchor = follows; }
    // Shown, but hidden while its anchor's rectangle is out of sight.
    bool isOutOfSight() const { return fOutOfSight; }
    // Placed again beside the anchor now, or hidden while the anchor is out of sight (it does so by
    // itself at the next turn of the event loop after the anchor moved).
    void followAnchor();
    // Closes without asking the delegate.
    void closePopover();
    // A close the user starts: asks the delegate; true when it closed.
    bool performClose();
    // Notes before hiding whether it had the keyboard.
    void setVisible(bool visible) override;

    // Space kept free between the pop-over and the edges of the screen's free area.
    static constexpr int kScreenMargin = 8;
    // Drawn in its window rather than as a window of its own (on Wayland).
    bool isEmbedded() const { return fEmbedded; }
    // The innermost pop-over that holds the widget (itself included), or null.
    static QvPopover* holding(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Drawn in its window, Tab still goes round its own stops only, as in a window of its own.
    bool focusNextPrevChild(bool next) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    AppDelegate* fAppDelegate = nullptr;

    void place();
    // The window it opens in, below that window's menu bar, in screen coordinates; empty when there is
    // none shown.
    QRect windowArea() const;
    // A place() at the next turn of the event loop (one however many times asked).
    void placeLater();
    // ---- Following the anchor ----
    // The middle of the anchor's rectangle is inside every view around the anchor, up to its window.
    bool anchorInSight() const;
    void watchAnchor();
    void unwatchAnchor();
    // The event moved, resized, showed or hid the anchor or a view around it.
    bool anchorMoved(QObject* watched, QEvent* event);
    // A followAnchor() at the next turn of the event loop (one however many times asked).
    void followLater();
    void didClose();
    QvPopoverDelegate* delegate() const;
    // ---- The keyboard ----
    // The focus is on it or on a control in it.
    bool holdsFocus() const;
    bool holdsTextField() const;
    // The control with the focus, when it is one the keyboard can go back to (not in the pop-over,
    // not a menu); else null.
    QWidget* focusedOpener() const;
    // The widgets Tab reaches in the pop-over, in order; the first of them, or null.
    std::vector<QWidget*> stops() const;
    QWidget* firstStop() const;
    // On a show: watches the focus window, and takes the keyboard where it should.
    void takeKeyboard();
    // The focus on the first stop, and the window asked to be made active.
    void focusFirstStop();
    // Asks the window system to make the pop-over the active window.
    void requestKeyboard();
    void giveKeyboardBack();
    // The widget lies where its anchor lies: in the same pop-over, or outside every pop-over in the
    // same window.
    bool inAnchorsPlace(const QWidget* widget) const;
    // The widget lies where its anchor lies, or where the pop-over holding the anchor came from, in
    // its turn.
    bool cameFrom(const QWidget* widget) const;
    // The pop-over is the one holding its anchor, or one that pop-over came from in its turn.
    bool cameFromPopover(const QvPopover* outer) const;
    // A shown pop-over came from this one.
    bool hasInnerPopover() const;
    // The widget is in it or in a pop-over that came from it.
    bool holdsWidget(const QWidget* widget) const;
    void focusWindowChanged(QWindow* now);
    // Hidden by the window system while a dialog it opened is up: shown again, as it was, once the
    // last modal loop has ended, unless closed meanwhile.
    void waitHiddenForDialogs();

    Behavior fBehavior;
    const bool fEmbedded;
    QScrollArea* fScroll;
    QPointer<QvViewController> fContent;
    QvPopoverDelegate* fDelegate = nullptr;
    QPointer<QObject> fDelegateLifetime;
    QPointer<QWidget> fAnchor;
    QMetaObject::Connection fAnchorGone;
    QRect fAnchorRect;
    int fPreferredEdge = 3;
    int fShownEdge = 3;
    bool fShown = false;
    bool fClosingByProgram = false;
    bool fFilteringApplication = false;
    bool fPlacePosted = false;
    bool fFollowsAnchor = false;
    bool fOutOfSight = false;
    bool fFollowPosted = false;
    // The anchor and the views around it, while it follows them.
    QList<QPointer<QWidget>> fWatched;
    QPointer<QWidget> fOpener;
    bool fTookKeyboard = false;
    bool fTakesKeyboardWhenShown = true;
    // Closed while it had the keyboard (set just before it hides).
    bool fHadKeyboard = false;
    bool fIsFocusWindow = false;
    // Asked to be made active, and not yet.
    bool fKeyboardRequested = false;
    bool fWaitingForDialog = false;
    // Modal loops running when it was shown: one more opened from it hides a transient pop-over only
    // for its time.
    int fModalLoopsAtShow = 0;
    bool fHiddenForDialog = false;
    // The control with the focus in it when it was last hidden.
    QPointer<QWidget> fLastFocus;
    QMetaObject::Connection fFocusWatch;
};
