// The warnings view beside a job's row while the job waits for a naming-conflict answer.

#include "ui/sidebar/WarningsVC.h"

#include "shell/ShellDeclarations.h"
#include "ui/sidebar/SidebarTexts.h"
#include "ui/toolkit/QvLocalised.h"
#include "ui/toolkit/QvView.h"
#include "ui/toolkit/ReturnKey.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/FormAlert.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <iostream>

namespace {

constexpr QvAlertType kQvAlertTypeTwoWarningEvents = 23;

} // namespace

QvAtomic<bool> WarningsVC::fIsActive{false};
std::chrono::milliseconds WarningsVC::fReshowDelay{1000};

void WarningsVC::attach(QWidget* baseView, QvViewController* page, QvPopover* popover)
{
    fBaseView = baseView;
    fContentViewController = page;
    fPopover = popover;
}

WarningsVC::WarningsVC(QWidget* parent) : QvViewController(parent)
{
    setObjectName(QString::fromLatin1(kIdentifier));
    makeRootView();
    auto* column = new QVBoxLayout(fView);
    column->setContentsMargins(10, 10, 10, 10);
    fButton = new QPushButton(fView);
    fButton->setObjectName(QStringLiteral("fButton"));
    QString title;
    if (QvLocalised("kShowNamingConflict", &title) == kQvNoError)
        fButton->setText(title);
    fButton->setCursor(Qt::PointingHandCursor);
    column->addWidget(fButton);
    QObject::connect(fButton, &QPushButton::clicked, this, [this] { handleButtonPress(); });
}

QvError WarningsVC::checkWiring() const
{
    if (!fContentViewController)
        return kQvContentNotMade;
    if (!fPopover)
        return kQvNoPopover;
    if (!fBaseView)
        return kQvNoView;
    return kQvNoError;
}

void WarningsVC::viewWillAppear()
{
    QvViewController::viewWillAppear();
    if (const QvError error = checkWiring(); error != kQvNoError)
        std::cout << "WarningsVC load ended in " << error << std::endl;
}

void WarningsVC::handleButtonPress()
{
    if (fIsActive.get()) {
        QvFormAlert(kQvAlertTypeTwoWarningEvents, std::nullopt, kQvNoError);
        return;
    }
    // A press while the page is on its way back is ignored, as a blocked main thread would have
    // ignored it; without its pop-over or row there is nothing to show.
    if (fReshowPending || checkWiring() != kQvNoError)
        return;
    // With the keyboard, the page gets it in turn, and gives it back where the pop-over would have.
    fReshowWithKeyboard = fPopover->hasKeyboard();
    fReshowOpener = fPopover->opener();
    fPopover->closePopover();
    fReshowPending = true;
    QTimer::singleShot(fReshowDelay, this, [this] { reshowConflictPage(); });
}

void WarningsVC::reshowConflictPage()
{
    fReshowPending = false;
    if (checkWiring() != kQvNoError)
        return;
    // This view leaves the pop-over (whoever holds the question keeps it) and the page goes in.
    if (fPopover->contentViewController() == this)
        fPopover->takeContentViewController();
    fPopover->setContentViewController(fContentViewController);
    fPopover->showRelativeTo(fBaseView->rect(), fBaseView, 2);
    if (fReshowWithKeyboard)
        fPopover->takeKeyboardNow(fReshowOpener);
    fIsActive.set(true);
}

void WarningsVC::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (QvIsReturnKey(*event)) {
        event->accept();
        handleButtonPress();
        return;
    }
    if (modifiers == Qt::NoModifier && event->key() == Qt::Key_Escape && fPopover) {
        event->accept();
        fPopover->giveKeyboardBackNow();
        return;
    }
    QvViewController::keyPressEvent(event);
}

bool WarningsVC::popoverShouldClose(QvPopover* /*popover*/)
{
    return fViewCanClose;
}

void WarningsVC::popoverDidClose(QvPopover* /*popover*/)
{
    fIsActive.set(false);
}

void WarningsVC::keepConflictPage(QvViewController* conflictPage)
{
    if (conflictPage == nullptr)
        return;
    conflictPage->hide();
    conflictPage->setParent(this);
    fContentViewController = conflictPage;
}

void WarningsVC::setConflictIsActive(bool active)
{
    fIsActive.set(active);
}
