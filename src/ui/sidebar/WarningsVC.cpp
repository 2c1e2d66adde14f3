// The warnings view in a job's row while the job waits for a naming-conflict answer.

#include "ui/sidebar/WarningsVC.h"

#include "shell/ShellDeclarations.h"
#include "ui/mainpane/ConflictJobCell.h"
#include "ui/sidebar/JobCell.h"
#include "ui/sidebar/JobList.h"
#include "ui/sidebar/SidebarTexts.h"
#include "ui/toolkit/QvLocalised.h"
#include "ui/toolkit/QvView.h"
#include "ui/toolkit/ReturnKey.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/FormAlert.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <iostream>

namespace {

constexpr QvAlertType kQvAlertTypeTwoWarningEvents = 23;

} // namespace

QvAtomic<bool> WarningsVC::fIsActive{false};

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
    // Small: it lies in the room its row keeps for it.
    auto* column = new QVBoxLayout(fView);
    column->setContentsMargins(6, 4, 6, 4);
    fButton = new QPushButton(fView);
    fButton->setObjectName(QStringLiteral("fButton"));
    QString title;
    if (QvLocalised("kShowNamingConflict", &title) == kQvNoError)
        fButton->setText(title);
    fButton->setCursor(Qt::PointingHandCursor);
    fButton->installEventFilter(this);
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

QString WarningsVC::jobUUID() const
{
    const auto* cell = dynamic_cast<const JobCell*>(fBaseView.data());
    return cell != nullptr && cell->jobUUID() ? QString::fromStdString(*cell->jobUUID()) : QString();
}

void WarningsVC::handleButtonPress()
{
    if (fIsActive.get()) {
        QvFormAlert(kQvAlertTypeTwoWarningEvents, std::nullopt, kQvNoError);
        return;
    }
    // Without its pop-over or row there is nothing to show.
    if (checkWiring() != kQvNoError)
        return;
    // The page takes this view's place in the pop-over at once: it never closes, so there is no
    // moment with neither the button nor the question. With the keyboard, the page gets it in turn,
    // and gives it back where the pop-over would have.
    const bool withKeyboard = fPopover->hasKeyboard();
    QWidget* opener = fPopover->opener();
    QvPopover* popover = fPopover.data();
    if (popover->contentViewController() == this)
        popover->takeContentViewController();
    popover->setContentViewController(fContentViewController);
    if (auto* cell = dynamic_cast<QvConflictJobCell*>(fBaseView.data()))
        cell->showConflictPopover(popover);
    else
        popover->showRelativeTo(fBaseView->rect(), fBaseView, 2);
    if (withKeyboard)
        popover->takeKeyboardNow(opener);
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

bool WarningsVC::focusNextPrevChild(bool next)
{
    // The button is one stop of the job list's order: Tab goes on from it to the next waiting row's
    // button, or past the list. (Not while the view leaves the pop-over: the focus then only moves
    // off the button it hides.)
    JobList* list = JobList::shared();
    const QString uuid = jobUUID();
    if (list == nullptr || uuid.isEmpty() || !fPopover || fPopover->contentViewController() != this)
        return QvViewController::focusNextPrevChild(next);
    list->tabFromQuestion(uuid, next);
    return true;
}

bool WarningsVC::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == fButton && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        const int step = key->key() == Qt::Key_Up ? -1 : key->key() == Qt::Key_Down ? 1 : 0;
        if (modifiers == Qt::NoModifier && step != 0)
            if (JobList* list = JobList::shared(); list != nullptr && !jobUUID().isEmpty()) {
                list->arrowFromQuestion(jobUUID(), step);
                return true;
            }
    }
    return QvViewController::eventFilter(watched, event);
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
