#pragma once
// The base of every page and pop-over content. Built by its registry factory, which calls
// viewDidLoad() last; the host (page switcher, pop-over) calls viewWillAppear() and
// viewWillDisappear(). Colours are applied when the page is shown and again on every appearance
// change: the appearance's palette on the page, then checkUIProperties(), then setColor() only when
// that found every control. Main thread.

#include "foundation/QvError.h"
#include "foundation/ShellServices.h"
#include "platform/QvPlistValue.h"
#include "ui/toolkit/Listener.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

class AppDelegate;
class QLabel;
class QvView;

class QvViewController : public QWidget, public Listener
{
public:
    explicit QvViewController(QWidget* parent = nullptr);

    // 2000 when the root view is missing.
    [[nodiscard]] virtual QvError checkUIProperties();
    // Paints nothing; pages override it.
    [[nodiscard]] virtual QvError setColor();

    virtual void viewDidLoad() {}
    virtual void viewWillAppear() {}
    virtual void viewWillDisappear() {}
    // The control a pop-over showing the page gives the keyboard to when it takes it; null leaves
    // it to the pop-over (its first stop).
    virtual QWidget* firstKeyboardStop() { return nullptr; }

    // checkUIProperties(), then setColor() when it found every control (the result is not used).
    void applyColors();

    // Walks a frame's payloads for those whose "Key" is `key` and hands each one's "Data" to the
    // callback, which may set the walk's error and answers whether the walk goes on. Payloads
    // without "Key" or without "Data" are passed over; a "Key" that is no text or empty ends the
    // walk with 2022. The walk's error (0 when it ran to its end or was stopped).
    using TraverseCallback = std::function<bool(const QvPlistValue& data, QvError& error)>;
    [[nodiscard]] static QvError traverse(const QvPlistValue& payloads, const std::string& key,
                                          const TraverseCallback& callback);

    // The view filling the page, into which the page puts its controls.
    QvView* view() const { return fView; }
    QLabel* pageTitle() const { return fPageTitle; } // tests read this
    const QvPlistValue& data() const { return fData; }
    void setData(const QvPlistValue& data) { fData = data; }

protected:
    AppDelegate* fAppDelegate = nullptr;
    // The page's packet dictionary: frame type to an array of payload dictionaries; none when unset.
    QvPlistValue fData;
    QLabel* fPageTitle = nullptr;
    QvView* fView = nullptr;

    // Makes fView: a view filling the page, into which the page puts its controls.
    QvView* makeRootView();

    void showEvent(QShowEvent* event) override;
};

// Builds a page or pop-over content as its registry factory does: made, then viewDidLoad().
template <typename Controller>
Controller* QvLoadViewController(QWidget* parent = nullptr)
{
    auto* controller = new Controller(parent);
    controller->viewDidLoad();
    return controller;
}

class InfoStack;

// One info stack of a page: the stack, the frame it shows, the row identifier and the template its
// rows are built from.
struct QvInfoStackEntry
{
    QPointer<InfoStack> fStack;
    std::string fFrameType;
    QString fRowIdentifier;
    QString fTemplateName;
};

class QvStackViewController : public QvViewController
{
public:
    explicit QvStackViewController(QWidget* parent = nullptr);

    // The main pane's background on the root view; 2074 (nothing changed) when the palette has none.
    [[nodiscard]] QvError setColor() override;
    // Hides both action buttons; under Japanese the second one is 90 wide.
    void hideAllOutlets();
    // The base stack changes height by the notice's "kInfoSetScrollViewHeightOffsetKey" (a number);
    // a notice without it, or a page without the base stack or its bottom anchor, changes nothing.
    void handleResizingDueToCollapse(const QvNotification& notification);
    // True for a non-empty array of payloads; otherwise shows the alert of the type (no prompt,
    // code 0) and answers false once it is closed. From any thread.
    bool checkPaths(const QvPlistValue& payloads, QvAlertType alertType);
    // The page's two header buttons.
    QWidget* actionButtonOne() const { return fActionButtonOne; } // tests read this
    QWidget* actionButtonTwo() const { return fActionButtonTwo; } // tests read this

protected:
    std::vector<QvInfoStackEntry> fInfoStackArray;
    QWidget* fBaseStackView = nullptr;
    // The base stack is pinned at its bottom: only then does a collapse resize it.
    bool fBaseStackViewBottomConstraint = false;
    QWidget* fActionButtonOne = nullptr;
    QWidget* fActionButtonTwo = nullptr;
    // The second action button's width is the page's to set (Japanese texts need 90).
    bool fActionButtonTwoWidthConstraint = false;
};
