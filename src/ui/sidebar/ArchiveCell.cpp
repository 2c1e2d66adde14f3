// One row of the job archive list and its pop-over.

#include "ui/sidebar/ArchiveCell.h"

#include "shell/ShellRegistry.h"
#include "ui/sidebar/ArchiveBox.h"
#include "ui/sidebar/ArchivePopOverVC.h"

#include <QFrame>
#include <QVBoxLayout>

ArchiveCell::ArchiveCell(QWidget* parent) : QWidget(parent)
{
    setObjectName(QString::fromLatin1(kNibName));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 3, 4, 0);
    column->setSpacing(3);
    fHorizontalLineDivider = new QFrame(this);
    fHorizontalLineDivider->setObjectName(QStringLiteral("fHorizontalLineDivider"));
    fHorizontalLineDivider->setFrameShape(QFrame::HLine);
    fHorizontalLineDivider->setFixedHeight(1);
    column->addStretch(1);
    column->addWidget(fHorizontalLineDivider);
}

ArchiveCell::~ArchiveCell()
{
    // The pop-over is a window of its own: it goes with its row.
    delete fPopOver.data();
}

ArchiveCell* ArchiveCell::makeRow(QWidget* parent)
{
    auto* cell = new ArchiveCell(parent);
    cell->fBoxLayer = new ArchiveBox(cell);
    auto* column = static_cast<QVBoxLayout*>(cell->layout());
    column->insertWidget(0, cell->fBoxLayer, 1);
    return cell;
}

std::string ArchiveCell::uuid() const
{
    return fBoxLayer != nullptr ? fEntryKey.toStdString() : std::string();
}

QvError ArchiveCell::setup(const QString& entryKey, const QvPlistValue& payloads)
{
    if (fBoxLayer == nullptr)
        return -1;
    fEntryKey = entryKey;
    if (!fPopOver) {
        fPopOver = new QvPopover(this, QvPopover::Behavior::kTransient);
        if (!fPopOver)
            return kQvNoPopover;
        fPopOver->setObjectName(QStringLiteral("ArchivePopover"));
        fPopOver->setDelegate(this, this);
    }
    const QvError error = fBoxLayer->setup(payloads);
    setProperty("archiveUUID", QString::fromStdString(uuid()));
    return error;
}

QvError ArchiveCell::togglePopoverView()
{
    if (!fPopOver)
        return kQvNoError;
    if (fPopOver->isShown()) {
        fPopOver->closePopover();
        return kQvNoError;
    }
    QvError error = kQvNoError;
    auto* content = dynamic_cast<ArchivePopOverVC*>(QvShellRegistry::shared().make(
        QString::fromLatin1(ArchivePopOverVC::kNibName), nullptr, kQvContentNotMade, &error));
    if (content == nullptr)
        return kQvContentNotMade;
    content->setArchiveCell(this);
    fPopOver->setContentViewController(content);
    fPopOver->showRelativeTo(rect(), this, 2);
    return kQvNoError;
}

void ArchiveCell::popoverDidClose(QvPopover* popover)
{
    if (popover == nullptr || popover != fPopOver.data())
        return;
    // The content lives while its pop-over is shown. Deleted later: a close may come while one of
    // its actions waits for the user (a modal question or a folder panel).
    if (QvViewController* content = popover->takeContentViewController())
        content->deleteLater();
}

void ArchiveCell::setDividerShown(bool shown)
{
    fHorizontalLineDivider->setVisible(shown);
}
