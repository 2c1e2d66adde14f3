// One titled, collapsible section of a form page, with drops of paths onto it.

#include "ui/toolkit/forms/InfoStack.h"

#include "foundation/ShellServices.h"
#include "shell/AppearanceProvider.h"
#include "shell/ShellDeclarations.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/NotificationCenter.h"
#include "shell/style/QvFocusRingStyle.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/FormLook.h"
#include "ui/toolkit/forms/FormPathQuestion.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QTransform>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

// Builds a vertical stack of two arranged views, the title row and then the InfoSet table. The
// title row holds the collapse button, the label stretched to fill, and the add button. setup()
// expects exactly this count of views, which fAllowedNumberOfViews holds (2 unless a page changes
// it).
InfoStack::InfoStack(QWidget* parent) : QFrame(parent)
{
    fArranged = new QVBoxLayout(this);
    fArranged->setContentsMargins(10, 6, 10, 10);
    // A spacing of -10 would only tighten the look; 0 keeps the views apart.
    fArranged->setSpacing(0);
    // A section is as tall as its views; a page's spare height stays below it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* titleRow = new QWidget(this);
    // The title row keeps a fixed height, so the section's height changes only through the table's
    // fixed height.
    titleRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* title = new QHBoxLayout(titleRow);
    title->setContentsMargins(0, 0, 0, 6);
    fCollapseButton = new QToolButton(titleRow);
    fCollapseButton->setObjectName(QStringLiteral("fCollapseButton"));
    fCollapseButton->setAutoRaise(true);
    fLabel = new QLabel(titleRow);
    fLabel->setObjectName(QStringLiteral("fLabel"));
    fAddButton = new QToolButton(titleRow);
    fAddButton->setObjectName(QStringLiteral("fAddButton"));
    fAddButton->setAutoRaise(true);
    title->addWidget(fCollapseButton);
    title->addWidget(fLabel, 1);
    title->addWidget(fAddButton);
    fArranged->addWidget(titleRow);
    // The table is its own scroll area, so both pointers name one widget; setColor() tests the
    // second one before colouring.
    fInfoSet = new InfoSet(this);
    fInfoSetScrollView = fInfoSet;
    fArranged->addWidget(fInfoSet);
    QObject::connect(fCollapseButton, &QToolButton::clicked, this, [this] { handleCollapseButton(); });
    QObject::connect(fAddButton, &QToolButton::clicked, this, [this] { handleAddButton(); });
    // Each appearance change repaints the label, add icon, panel and arrow through setColor().
    QObject::connect(&QvAppearanceProvider::shared(), &QvAppearanceProvider::appearanceChanged, this,
                     [this] { (void)setColor(); }); // a colour not found leaves the last one
}

InfoStack::~InfoStack() = default;

// Only layout items that hold a widget count, so spacers and stretches are skipped. For example,
// the title row, the table and one stretch give 2.
int InfoStack::arrangedViewCount() const
{
    int count = 0;
    for (int index = 0; index < fArranged->count(); ++index) {
        count += fArranged->itemAt(index)->widget() != nullptr ? 1 : 0;
    }
    return count;
}

// The steps run in a fixed order: check the view count, bind the table to this section and set it
// up, then the font, the colours, the title and the fitted height. Any failing step returns its
// error, and the steps after it are not done.
QvError InfoStack::setup(const std::optional<std::string>& infoItemID, const std::optional<std::string>& infoType,
                         const QvPlistValue& information, bool readOnly, const std::optional<std::string>& nibName)
{
    fIsCollapsed = false;
    // Any count other than the allowed one fails here before anything is touched, including a
    // count that is too small.
    if (arrangedViewCount() != fAllowedNumberOfViews) {
        return kQvFormTooManyViews;
    }
    fInfoSet->setInfoStack(this);
    // The table's own error is returned unchanged.
    QvError error = fInfoSet->setup(infoType, information, readOnly, nibName, infoItemID);
    if (error != kQvNoError) {
        return error;
    }
    // When no font comes back, kQvFormNoFont is returned whatever error the lookup wrote.
    const std::optional<QFont> face = FormLook::font("Helvetica-Bold", 19, &error);
    if (!face) {
        return kQvFormNoFont;
    }
    fLabel->setFont(*face);
    if ((error = setColor()) != kQvNoError) {
        return error;
    }
    // A table without a name gives an empty title.
    fLabel->setText(QString::fromStdString(fInfoSet->name().value_or(std::string())));
    setInfoSetScrollViewHeight(0);
    fAddButton->setVisible(!readOnly);
    // Only path frames take drops on the section.
    setAcceptDrops(QvIsFileSystemFrame(infoType));
    // The frame type becomes the object name of both the section and its table; a missing type
    // gives an empty name.
    setObjectName(QString::fromStdString(infoType.value_or(std::string())));
    fInfoSet->setObjectName(objectName());
    return kQvNoError;
}

// If the label colour is missing, nothing changes. A missing add image is ignored and the old icon
// stays. A missing background returns kQvNoColour after the label has already been recoloured.
QvError InfoStack::setColor()
{
    if (fInfoSetScrollView == nullptr) {
        return kQvNoView;
    }
    const std::optional<QColor> label = FormLook::colour(FormLook::Colour::kInfoStackLabel);
    if (!label) {
        return kQvNoColour;
    }
    QPalette labelPalette = fLabel->palette();
    labelPalette.setColor(QPalette::WindowText, *label);
    fLabel->setPalette(labelPalette);
    QvError error = kQvNoError;
    if (const std::optional<QIcon> add = FormLook::image(FormLook::Image::kAddButton, &error)) {
        fAddButton->setIcon(*add);
    }
    const std::optional<QColor> background = FormLook::colour(FormLook::Colour::kInfoStackColor);
    if (!background) {
        return kQvNoColour;
    }
    // The table and the rows take the colour from the palette; the panel itself is painted here.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, *background);
    setPalette(palette);
    // Auto-fill stays off so a square fill does not cover the rounded corners that paintEvent
    // draws from fPanelColour.
    setAutoFillBackground(false);
    fPanelColour = background;
    // The focus rings of the section's buttons stand out of the panel.
    setProperty(kQvSurfaceColourProperty, *background);
    update();
    setCollapseButtonImage();
    return kQvNoError;
}

// Only rows whose row views already exist are measured.
QSize InfoStack::minimumSizeHint() const
{
    // The table places its rows at its own width and does not ask them: the stack is at least as
    // wide as its widest row needs, so that no name or hint is cut (the page scrolls sideways
    // instead).
    QSize size = QFrame::minimumSizeHint();
    int widest = 0;
    for (int index = 0; index < fInfoSet->numberOfRows(); ++index) {
        const InfoItem* row = fInfoSet->existingRowView(index);
        if (row != nullptr && row->layout() != nullptr) {
            widest = std::max(widest, row->layout()->minimumSize().width());
        }
    }
    const QMargins margins = fArranged->contentsMargins() + contentsMargins();
    // This is the table's frame and scroll-bar width: its outer width minus its content view's
    // width. For example, a widest row of 300, margins of 10 on each side and a table 420 wide
    // over 400 of content give a width of 300 + 20 + 20 = 340.
    const int table = fInfoSet->width() - fInfoSet->contentView()->width();
    size.setWidth(std::max(size.width(), widest + margins.left() + margins.right() + std::max(0, table)));
    return size;
}

void InfoStack::paintEvent(QPaintEvent* event)
{
    // The rounded panel is drawn over the base frame's painting. Until setColor() succeeds there
    // is no panel colour and nothing more is drawn.
    QFrame::paintEvent(event);
    if (!fPanelColour) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(*fPanelColour);
    painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
}

void InfoStack::dragEnterEvent(QDragEnterEvent* event)
{
    // Entering uses the same test as moving, so a drag is accepted or refused in the same way at
    // both steps.
    dragMoveEvent(event);
}

// The table's geometry is in this section's coordinates, like the event position, so the two
// compare directly. A collapsed, hidden table never counts, and then the whole section takes the
// drag.
bool InfoStack::overTable(const QDropEvent& event) const
{
    // A drag the table refused (onto a row) comes on to its section: it stays refused.
    return fInfoSet->isVisible() && fInfoSet->geometry().contains(event.position().toPoint());
}

void InfoStack::dragMoveEvent(QDragMoveEvent* event)
{
    // A drop is offered only outside the table, and only when the table says the data can go after
    // its last row.
    if (!overTable(*event) && fInfoSet->dragOverAppend(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void InfoStack::dragLeaveEvent(QDragLeaveEvent* event)
{
    // The table is told the drag ended before the base frame handles the leave.
    fInfoSet->endDrag();
    QFrame::dragLeaveEvent(event);
}

void InfoStack::dropEvent(QDropEvent* event)
{
    // dropAppend both decides and does the appending; a refusal ignores the event.
    if (!overTable(*event) && fInfoSet->dropAppend(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void InfoStack::setInfoSetScrollViewHeight(int height)
{
    // For example, a path frame with 30 rows fits kFittedPathRows (8) of them: height = 8 ×
    // kDefaultRowHeight + 20. Other frames fit all their rows.
    if (height == 0) {
        // A path stack fits its first rows and scrolls inside past them, so a card's thousands of
        // files leave the sections below it on screen.
        int rows = fInfoSet->numberOfRows();
        if (QvIsFileSystemFrame(fInfoSet->rawFrameType())) {
            rows = std::min(rows, kFittedPathRows);
        }
        height = rows * InfoSet::kDefaultRowHeight + 20;
    }
    // The stored height is the offset that handleCollapseButton posts later.
    fInfoSetScrollViewHeight = height;
    fInfoSet->setFixedHeight(height);
    // The rows the new height brings into view get their widgets.
    fInfoSet->QvTableView::layoutRows();
}

// The collapse state is flipped, and the second arranged view (the table) is hidden or shown to
// match.
void InfoStack::handleCollapseButton()
{
    fIsCollapsed = !fIsCollapsed;
    if (QLayoutItem* second = fArranged->itemAt(1); second != nullptr && second->widget() != nullptr) {
        second->widget()->setVisible(!fIsCollapsed);
    }
    setCollapseButtonImage();
    if (fCollapseNotificationName) {
        // When no height has been set yet, the table's current height is used. The offset is
        // negative on collapse and positive on expand, so with a height of 200 a listener moves by
        // -200 and then +200.
        const int offset = fInfoSetScrollViewHeight.value_or(fInfoSet->height());
        QvNotificationCenter::defaultCenter().post(
            fCollapseNotificationName->toStdString(),
            QvUserInfo{{kInfoSetScrollViewHeightOffsetKey, QVariant(fIsCollapsed ? -offset : offset)}});
    }
}

// If the arrow image is missing, the button keeps its current icon. When the section is collapsed,
// the 16-pixel arrow is turned 90 degrees counter-clockwise.
void InfoStack::setCollapseButtonImage()
{
    QvError error = kQvNoError;
    const std::optional<QIcon> arrow = FormLook::image(FormLook::Image::kArrowButton, &error);
    if (!arrow) {
        return;
    }
    QPixmap picture = arrow->pixmap(16, 16);
    if (fIsCollapsed) {
        picture = picture.transformed(QTransform().rotate(-90));
    }
    fCollapseButton->setIcon(QIcon(picture));
}

void InfoStack::handleAddButton()
{
    // On a frame that is not a path frame, a press does nothing, even though the button is shown
    // whenever the section is not read-only.
    if (QvIsFileSystemFrame(fInfoSet->rawFrameType())) {
        (void)addFileSystemItem(); // a press has no caller to answer
    }
}

// Each path frame has its own question: sources get one triple, and destinations and preset
// destinations share another. Any other frame gets kQvFormNotAPathFrame.
QvError InfoStack::addFileSystemItem()
{
    const std::optional<std::string>& frame = fInfoSet->rawFrameType();
    QvFormPathQuestion question;
    if (frame == std::string(kSourcesFrameType)) {
        question = {true, true, false};
    } else if (frame == std::string(kDestinationFrameType) || frame == std::string(kPresetDestinationFrameType)) {
        question = {false, true, true};
    } else {
        return kQvFormNotAPathFrame;
    }
    const std::optional<std::vector<std::string>> answer = QvFormAskUserForPath(question);
    // A cancelled or empty answer adds nothing and is not an error.
    if (!answer || answer->empty()) {
        return kQvNoError;
    }
    std::vector<QUrl> urls;
    for (const std::string& path : *answer) {
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    }
    QvError error = kQvNoError;
    const std::optional<std::vector<QUrl>> kept = filterOffload(urls, &error);
    // A filter error stops here before any row is added.
    if (error != kQvNoError || !kept) {
        return error;
    }
    error = fInfoSet->addNewFileSystem(*kept);
    // Only preset destinations refit the table's height after adding.
    if (error == kQvNoError && frame == std::string(kPresetDestinationFrameType)) {
        setInfoSetScrollViewHeight(0);
    }
    return error;
}

// Without URLs or without a delegate, the URLs pass through unchanged. If the delegate returns
// nothing and reports no error, the list also passes unfiltered. Otherwise the delegate's list and
// its error are returned.
std::optional<std::vector<QUrl>> InfoStack::filterOffload(const std::optional<std::vector<QUrl>>& urls, QvError* error)
{
    QvErrorSet(error, kQvNoError);
    if (!urls || fStackDelegate == nullptr) {
        return urls;
    }
    QvError code = kQvNoError;
    std::optional<std::vector<QUrl>> kept =
        fStackDelegate->filterOffload(*urls, fInfoSet->rawFrameType().value_or(std::string()), &code);
    if (!kept && code == kQvNoError) {
        return urls; // the page does not filter
    }
    QvErrorSet(error, code);
    return kept;
}

void InfoStack::modifiedFileSystemTypeStack()
{
    // The page is told only when the frame type is known.
    if (fStackDelegate != nullptr && fInfoSet->rawFrameType()) {
        fStackDelegate->modifiedFileSystemTypeStack(*fInfoSet->rawFrameType());
    }
}

// A delegate error is returned at once. When the delegate wants a reload for this frame, the table
// sweeps to enable its items.
QvError InfoStack::notifyChanges()
{
    if (fStackDelegate == nullptr) {
        return kQvNoError;
    }
    const std::string frame = fInfoSet->rawFrameType().value_or(std::string());
    if (const std::optional<QvError> result = fStackDelegate->changesOccurredFor(frame);
        result && *result != kQvNoError) {
        return *result;
    }
    if (fStackDelegate->reloadInfoSetWhenChangesOccurFor(frame).value_or(false)) {
        return fInfoSet->sweepToEnableInfoItems();
    }
    return kQvNoError;
}

QvError InfoStack::notifyTextEdit(bool finished)
{
    if (fStackDelegate == nullptr) {
        return kQvNoError;
    }
    const std::string frame = fInfoSet->rawFrameType().value_or(std::string());
    const std::optional<QvError> result = fStackDelegate->textEditedFor(frame, finished);
    // If the page does not answer to typing, a keystroke counts as a change and a finished edit
    // does nothing more.
    if (!result) {
        return finished ? kQvNoError : notifyChanges();
    }
    if (*result != kQvNoError) {
        return *result;
    }
    // A finished edit never sweeps here; only a keystroke can reload.
    if (!finished && fStackDelegate->reloadInfoSetWhenChangesOccurFor(frame).value_or(false)) {
        return fInfoSet->sweepToEnableInfoItems();
    }
    return kQvNoError;
}

// The packet is a dictionary that maps each preset key to an array of dictionaries. The result
// keeps the stored payloads whose Key is not in the packet, then adds one path payload per List
// entry of each active preset, in sorted key order. For example, stored [A:x, P:y] with P active
// over [a, b] gives [A:x, P:a, P:b].
QvError InfoStack::updateStack(const std::optional<QvPlistValue>& packet)
{
    if (!packet || !packet->isDictionary()) {
        return kQvNoPacket;
    }
    // Every entry is checked before anything changes: an error leaves rows and payloads as they were.
    const QvPlistValue& stored = fInfoSet->information();
    // Stored information that is not an array is treated as empty.
    const QvPlistValue information = stored.isArray() ? stored : QvPlistValue::MakeArray();
    std::vector<size_t> kept;
    for (size_t index = 0; index < information.array()->size(); ++index) {
        const QvPlistDictionary* payload = information.array()->at(index).dictionary();
        const QvPlistValue key = payload != nullptr ? payload->get("Key") : QvPlistValue();
        // Any stored payload without a string Key fails the whole update.
        if (!key.isString()) {
            return kQvNoKey;
        }
        if (!packet->dictionary()->contains(*key.string())) {
            kept.push_back(index);
        }
    }
    std::vector<std::string> presetKeys;
    for (const auto& [key, value] : *packet->dictionary()) {
        presetKeys.push_back(key);
    }
    // Sorting fixes the order in which the presets' rows are added.
    std::sort(presetKeys.begin(), presetKeys.end());
    std::vector<QvPlistValue> added;
    for (const std::string& presetKey : presetKeys) {
        const QvPlistValue entry = packet->dictionary()->get(presetKey);
        if (!entry.isArray()) {
            return kQvBadPresetEntry;
        }
        for (size_t index = 0; index < entry.array()->size(); ++index) {
            if (!entry.array()->at(index).isDictionary()) {
                return kQvBadPresetEntry;
            }
        }
        QvError error = kQvNoError;
        // A missing flag returns the lookup's error, or kQvValueMissing when the lookup gave none.
        const std::optional<QvPlistValue> activation = GetAnyData(entry, kPresetInfoKey, &error);
        if (!activation) {
            return error != kQvNoError ? error : kQvValueMissing;
        }
        if (!activation->isBoolean()) {
            return kQvValueMissing;
        }
        QvPlistValue destinations;
        for (size_t index = 0; index < entry.array()->size(); ++index) {
            const QvPlistValue key = entry.array()->at(index).dictionary()->get("Key");
            if (key.isString() && *key.string() == kPresetDestinationListKey) {
                destinations = entry.array()->at(index);
                break;
            }
        }
        // The destination list is required even when the preset is inactive.
        if (destinations.isNone()) {
            return kQvNoKey;
        }
        // An inactive preset adds no rows, but its old rows were already left out of the kept
        // list, so they are removed.
        if (!*activation->boolean()) {
            continue;
        }
        const QvPlistValue list = destinations.dictionary()->get("List");
        // A List that is not an array adds nothing.
        for (size_t index = 0; list.isArray() && index < list.array()->size(); ++index) {
            QvPlistValue payload = QvPlistValue::MakeDictionary();
            payload.dictionary()->set("DataType", QvPlistValue::MakeInteger(9));
            const QvPlistValue& path = list.array()->at(index);
            // A path that is not a string leaves a payload with no Data.
            if (path.isString()) {
                payload.dictionary()->set("Data", path);
            }
            payload.dictionary()->set("Key", QvPlistValue::MakeString(presetKey));
            added.push_back(payload);
        }
    }
    QvPlistValue merged = QvPlistValue::MakeArray();
    for (size_t index : kept) {
        merged.array()->append(information.array()->at(index));
    }
    for (QvPlistValue& payload : added) {
        merged.array()->append(payload);
    }
    // The merged array replaces the table's payloads, and the table is refitted to the new rows.
    PerformOnMain(false, false, [&] {
        fInfoSet->replaceInformation(merged);
        setInfoSetScrollViewHeight(0);
    });
    return kQvNoError;
}
