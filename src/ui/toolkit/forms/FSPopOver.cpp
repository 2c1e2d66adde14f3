// The volume-details pop-over of a path row.

#include "ui/toolkit/forms/FSPopOver.h"

#include "foundation/QvString.h"
#include "shell/AppDelegate.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/Interface.h"
#include "shell/core/Notifications.h"
#include "shell/style/FontStyle.h"
#include "shell/style/QvImages.h"
#include "ui/toolkit/QvLocalised.h"
#include "ui/toolkit/QvView.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/FSPopOverVC.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>

namespace {

using namespace QvNotifications::Internal;

// The icon label is fixed at this size, and setDynamicContent scales every icon to fit it.
constexpr int kIconSize = 48;

// The section title row: a collapse button (checked while the section is open) and the title.
QToolButton* AddSectionTitle(QVBoxLayout* column, QLabel*& title, QWidget* parent)
{
    auto* row = new QHBoxLayout();
    auto* button = new QToolButton(parent);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setArrowType(Qt::DownArrow);
    title = new QLabel(parent);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    row->addWidget(button);
    row->addWidget(title, 1);
    column->addLayout(row);
    return button;
}

// A name and its value on one line of a section.
void AddFigure(QGridLayout* grid, QLabel*& name, QLabel*& value, QWidget* parent)
{
    // Each call adds a line below the grid's existing ones, so figures stack in call order, with
    // names in column 0 and right-aligned values in column 1.
    const int line = grid->rowCount();
    name = new QLabel(parent);
    value = new QLabel(parent);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(name, line, 0);
    grid->addWidget(value, line, 1);
}

QWidget* AddSpacing(QVBoxLayout* column, QWidget* parent)
{
    auto* spacing = new QWidget(parent);
    // The spacer starts at zero height. applySpacings later sets its height from the matching
    // constraint field.
    spacing->setFixedHeight(0);
    column->addWidget(spacing);
    return spacing;
}

} // namespace

// The path is shared with the notification handler, which runs on the stream's thread. The mutex
// guards every read and write, and get returns a copy so no lock is held afterwards.
struct FSPopOver::SharedPath
{
    mutable std::mutex fMutex;
    std::string fPath;

    std::string get() const
    {
        std::lock_guard<std::mutex> lock(fMutex);
        return fPath;
    }
    void set(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(fMutex);
        fPath = path;
    }
};

FSPopOver::FSPopOver(QWidget* owner)
    : QvPopover(owner, Behavior::kSemitransient), Listener(this), fPath(std::make_shared<SharedPath>())
{
    setObjectName(QString::fromUtf8(kFSPopOverIdentifier));
    buildContent();

    // Runs on the stream's thread: everything it needs is captured here, never read from the
    // pop-over, which the main thread may be destroying meanwhile.
    QPointer<FSPopOver> self(this);
    // The handler shares ownership of the path, so the path outlives the pop-over while a delivery
    // is being handled. self is only tested on the main thread.
    std::shared_ptr<const SharedPath> path = fPath;
    fNotificationConnections.push_back(
        {[self, path](const QvNotification& notice) {
             const std::string shownPath = path->get();
             if (shownPath.empty())
                 return; // no path shown yet (2027)
             const auto entry = notice.userInfo.find(InfoKey::kVolumeDetailsKey);
             // The value is taken only when it holds a QvPlistValue; any other type ends the
             // handling.
             if (entry == notice.userInfo.end() || entry->second.metaType() != QMetaType::fromType<QvPlistValue>())
                 return; // a notice without volume details (2145)
             const QvPlistValue delivery = entry->second.value<QvPlistValue>();
             QvError error = kQvNoError;
             const std::optional<std::string> volume =
                 GetStringData(delivery, "kIdentifierFrameType", "kVolumePathKey", &error);
             // Deliveries for a volume that QvPathIsOnVolume does not match to the shown path are
             // ignored, as are deliveries without a volume path.
             if (!volume || !QvPathIsOnVolume(shownPath, *volume))
                 return;
             QvVolumeFigures figures;
             if (QvExtractVolumeFigures(delivery, figures) != kQvNoError)
                 return;
             // The figures are copied into the task. On the main thread they are shown only if the
             // pop-over still exists and is shown.
             PerformOnMain(false, true, [self, figures] {
                 if (self && self->isShown())
                     (void)self->setDynamicContent(figures); // the figures shown stay until the next
             });
         },
         Name::kUpdateFileSystemStackVolumePopover});
}

FSPopOver::~FSPopOver() = default;

void FSPopOver::buildContent()
{
    // QvLoadViewController has already run the content's viewDidLoad, so detailsView is ready to
    // take the layout.
    fContent = QvLoadViewController<FSPopOverVC>();
    fContent->setFixedWidth(300);
    QWidget* root = fContent->detailsView();
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);

    auto* header = new QHBoxLayout();
    fVolumeIcon = new QLabel(root);
    fVolumeIcon->setFixedSize(kIconSize, kIconSize);
    fVolumeName = new QLabel(root);
    header->addWidget(fVolumeIcon);
    header->addWidget(fVolumeName, 1);
    column->addLayout(header);

    fGeneralViewCollapseButton = AddSectionTitle(column, fGeneralTitle, root);
    fGeneralInfoView = new QvView(root);
    auto* general = new QGridLayout(fGeneralInfoView);
    general->setContentsMargins(18, 0, 0, 0);
    AddFigure(general, fCreatedDateName, fCreatedDateValue, fGeneralInfoView);
    AddFigure(general, fModifiedDateName, fModifiedDateValue, fGeneralInfoView);
    AddFigure(general, fCapacityName, fCapacityValue, fGeneralInfoView);
    AddFigure(general, fAvailableSpaceName, fAvailableSpaceValue, fGeneralInfoView);
    AddFigure(general, fUsedSpaceName, fUsedSpaceValue, fGeneralInfoView);
    column->addWidget(fGeneralInfoView);
    // Each section is followed by its spacer, whose height the section's collapse changes.
    fFirstToSecondLine = AddSpacing(column, root);

    fByteViewCollapseButton = AddSectionTitle(column, fByteTitle, root);
    fByteActivityView = new QvView(root);
    auto* bytes = new QGridLayout(fByteActivityView);
    bytes->setContentsMargins(18, 0, 0, 0);
    AddFigure(bytes, fBytesReadTitle, fBytesReadValue, fByteActivityView);
    AddFigure(bytes, fBytesToReadTitle, fBytesToReadValue, fByteActivityView);
    AddFigure(bytes, fBytesWrittenTitle, fBytesWrittenValue, fByteActivityView);
    AddFigure(bytes, fBytesToWriteTitle, fBytesToWriteValue, fByteActivityView);
    AddFigure(bytes, fBytesVerifiedTitle, fBytesVerifiedValue, fByteActivityView);
    AddFigure(bytes, fBytesToVerifyTitle, fBytesToVerifyValue, fByteActivityView);
    column->addWidget(fByteActivityView);
    fSecondLineToBottom = AddSpacing(column, root);

    auto* buttons = new QHBoxLayout();
    fShowInFinderButton = new QPushButton(root);
    fDoneButton = new QPushButton(root);
    // As the default button, Done answers Return.
    fDoneButton->setDefault(true);
    buttons->addWidget(fShowInFinderButton);
    buttons->addStretch(1);
    buttons->addWidget(fDoneButton);
    column->addLayout(buttons);
    // This needs both spacers, so it comes after the second AddSpacing.
    applySpacings();
    // Each control is found by its name.
    const std::pair<QWidget*, const char*> named[] = {
        {fVolumeIcon, "fVolumeIcon"},
        {fVolumeName, "fVolumeName"},
        {fGeneralTitle, "fGeneralTitle"},
        {fByteTitle, "fByteTitle"},
        {fGeneralInfoView, "fGeneralInfoView"},
        {fByteActivityView, "fByteActivityView"},
        {fCreatedDateName, "fCreatedDateName"},
        {fCreatedDateValue, "fCreatedDateValue"},
        {fModifiedDateName, "fModifiedDateName"},
        {fModifiedDateValue, "fModifiedDateValue"},
        {fCapacityName, "fCapacityName"},
        {fCapacityValue, "fCapacityValue"},
        {fAvailableSpaceName, "fAvailableSpaceName"},
        {fAvailableSpaceValue, "fAvailableSpaceValue"},
        {fUsedSpaceName, "fUsedSpaceName"},
        {fUsedSpaceValue, "fUsedSpaceValue"},
        {fBytesReadTitle, "fBytesReadTitle"},
        {fBytesToReadTitle, "fBytesToReadTitle"},
        {fBytesWrittenTitle, "fBytesWrittenTitle"},
        {fBytesToWriteTitle, "fBytesToWriteTitle"},
        {fBytesVerifiedTitle, "fBytesVerifiedTitle"},
        {fBytesToVerifyTitle, "fBytesToVerifyTitle"},
        {fBytesReadValue, "fBytesReadValue"},
        {fBytesToReadValue, "fBytesToReadValue"},
        {fBytesWrittenValue, "fBytesWrittenValue"},
        {fBytesToWriteValue, "fBytesToWriteValue"},
        {fBytesVerifiedValue, "fBytesVerifiedValue"},
        {fBytesToVerifyValue, "fBytesToVerifyValue"},
        {fGeneralViewCollapseButton, "fGeneralViewCollapseButton"},
        {fByteViewCollapseButton, "fByteViewCollapseButton"},
        {fShowInFinderButton, "fShowInFinderButton"},
        {fDoneButton, "fDoneButton"},
    };
    for (const auto& [widget, name] : named) {
        widget->setObjectName(QString::fromLatin1(name));
    }

    // The connections are tied to the pop-over and end with it.
    connect(fGeneralViewCollapseButton, &QToolButton::clicked, this,
            [this] { handleCollapse(fGeneralViewCollapseButton); });
    connect(fByteViewCollapseButton, &QToolButton::clicked, this, [this] { handleCollapse(fByteViewCollapseButton); });
    connect(fShowInFinderButton, &QPushButton::clicked, this, [this] { handleShowInFinderButton(); });
    connect(fDoneButton, &QPushButton::clicked, this, [this] { handleDoneButton(); });
    // The content is handed to the pop-over only once all its controls and connections exist.
    setContentViewController(fContent);
}

std::string FSPopOver::path() const
{
    return fPath->get();
}

InterfaceRequests* FSPopOver::requests() const
{
    // An fRequests that has been set is used first; otherwise the delegate's interface is used.
    // With neither, the answer is null.
    if (fRequests != nullptr)
        return fRequests;
    AppDelegate* delegate = AppDelegate::shared();
    return delegate != nullptr ? delegate->fInterface() : nullptr;
}

QvError FSPopOver::setupWith(const std::string& volumePath)
{
    // The path is stored before listening starts, so the first delivery already has a path to
    // match against.
    fPath->set(volumePath);
    // Listens for the rest of its life; a second set-up does not listen twice.
    (void)unloadInternalNotifications(); // not listening yet is no fault
    // If registering, the control check or the texts fail, the error comes back before the buttons
    // are checked or the behaviour is set.
    QvError error = loadInternalNotifications();
    if (error == kQvNoError)
        error = checkUIProperties();
    if (error == kQvNoError)
        error = setStaticContent();
    if (error != kQvNoError)
        return error;
    // Both sections start open, with their collapse buttons checked to match.
    fGeneralViewCollapseButton->setChecked(true);
    fByteViewCollapseButton->setChecked(true);
    setBehavior(Behavior::kSemitransient);
    return kQvNoError;
}

QvError FSPopOver::checkUIProperties() const
{
    const QWidget* const required[] = {
        fVolumeName,         fVolumeIcon,
        fGeneralTitle,       fCreatedDateName,
        fModifiedDateName,   fCapacityName,
        fAvailableSpaceName, fUsedSpaceName,
        fGeneralInfoView,    fGeneralViewCollapseButton,
        fByteActivityView,   fByteViewCollapseButton,
        fByteTitle,          fShowInFinderButton,
        fDoneButton,         fBytesVerifiedValue,
        fBytesToVerifyValue, fBytesReadValue,
        fBytesToReadValue,   fBytesWrittenValue,
        fBytesToWriteValue,
    };
    // kQvNoView comes back when any listed control is null.
    return std::all_of(std::begin(required), std::end(required),
                       [](const QWidget* widget) { return widget != nullptr; })
               ? kQvNoError
               : kQvNoView;
}

QvError FSPopOver::setStaticContent()
{
    QvError error = kQvNoError;
    const std::optional<QFont> nameFont = FontStyle::named(QStringLiteral("Helvetica-Bold"), 13.0, &error);
    // When the font cannot be made, its error comes back and no text is set.
    if (!nameFont)
        return error;
    fVolumeName->setFont(*nameFont);
    // label() makes a setter for one label; names get a colon appended, and titles keep the text
    // as it is.
    auto label = [](QLabel* into, bool withColon) {
        return [into, withColon](const QString& text) { into->setText(withColon ? text + QStringLiteral(":") : text); };
    };
    auto button = [](QPushButton* into) { return [into](const QString& text) { into->setText(text); }; };
    const std::pair<const char*, std::function<void(const QString&)>> texts[] = {
        {"kGeneral", label(fGeneralTitle, false)},
        {"kByteActivity", label(fByteTitle, false)},
        {"kCreated", label(fCreatedDateName, true)},
        {"kModified", label(fModifiedDateName, true)},
        {"kCapacity", label(fCapacityName, true)},
        {"kAvailable", label(fAvailableSpaceName, true)},
        {"kUsed", label(fUsedSpaceName, true)},
        {"kShowInFinder", button(fShowInFinderButton)},
        {"kDone", button(fDoneButton)},
        {"kBytesRead", label(fBytesReadTitle, false)},
        {"kBytesToRead", label(fBytesToReadTitle, false)},
        {"kBytesWritten", label(fBytesWrittenTitle, false)},
        {"kBytesToWrite", label(fBytesToWriteTitle, false)},
        {"kBytesVerified", label(fBytesVerifiedTitle, false)},
        {"kBytesToVerify", label(fBytesToVerifyTitle, false)},
    };
    // Each text is its key's translation; the first key without one stops here.
    for (const auto& [key, apply] : texts) {
        QString text;
        // Texts before the failing key stay applied. If "kCapacity" had no translation, both
        // titles and the created and modified names would be set, and no later text would be.
        if (const QvError untranslated = QvLocalised(key, &text); untranslated != kQvNoError)
            return untranslated;
        apply(text);
    }
    return kQvNoError;
}

QvError FSPopOver::showRelativeTo(const QRect& rectangle, QWidget* view, int preferredEdge)
{
    const std::string shownPath = path();
    // The path comes from setupWith; without one, nothing is shown and no stream is asked for.
    if (shownPath.empty())
        return kQvNoPathText;
    // The stream's loop tests the flag right after its first delivery, which may come before the
    // bridge call returns: the flag is up before the stream is asked for.
    AppDelegate* delegate = AppDelegate::shared();
    if (delegate != nullptr)
        delegate->setAnFSPopoverShowing(true);
    InterfaceRequests* bridge = requests();
    const QvError error = bridge != nullptr ? bridge->initiateVolumeDataStreamFor(shownPath) : kQvInterfaceNoDelegate;
    // On failure the flag is lowered again, so it never stays up for a pop-over that was not
    // shown.
    if (error != kQvNoError) {
        if (delegate != nullptr)
            delegate->setAnFSPopoverShowing(false);
        return error;
    }
    // The pop-over is shown only once the stream has been asked for.
    QvPopover::showRelativeTo(rectangle, view, preferredEdge);
    return kQvNoError;
}

QvError FSPopOver::setupUsing(const QvPlistValue& delivery)
{
    const QvPlistDictionary* frames = delivery.dictionary();
    // A delivery that is not a dictionary, or an empty one, gives kQvNoDelivery before any figures
    // are read.
    if (frames == nullptr || frames->empty())
        return kQvNoDelivery;
    QvVolumeFigures figures;
    const QvError error = QvExtractVolumeFigures(delivery, figures);
    if (error != kQvNoError)
        return error;
    QPointer<FSPopOver> self(this);
    // The figures are applied later on the main thread, so kQvNoError only means they were read.
    // Unlike the notification path, they are applied even while the pop-over is hidden.
    PerformOnMain(false, true, [self, figures] {
        if (self)
            (void)self->setDynamicContent(figures); // the figures shown stay until the next
    });
    return kQvNoError;
}

QvError FSPopOver::setDynamicContent(const QvVolumeFigures& figures)
{
    QPixmap icon;
    QString source;
    // The volume's own icon is tried first; a path that cannot be loaded leaves the pixmap null.
    if (!figures.fVolumeIconPath.empty()) {
        source = QString::fromStdString(figures.fVolumeIconPath);
        icon.load(source);
    }
    if (icon.isNull()) {
        // No icon of its own, or one that cannot be read: the standard drive icon.
        QvError error = kQvNoError;
        source = QvImages::pathOf(QStringLiteral("StandardDriveIcon"));
        icon = QvImages::named(QStringLiteral("StandardDriveIcon"), &error);
        // When even the standard icon fails, kQvNoImage comes back, and the icon, the texts and
        // fFigures all keep their earlier values.
        if (icon.isNull())
            return kQvNoImage;
    }
    fVolumeIcon->setPixmap(icon.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // The file the icon came from is kept beside the shown pixmap.
    fVolumeIconSource = source;
    const std::pair<QLabel*, const std::string*> values[] = {
        {fVolumeName, &figures.fVolumeName},
        {fCreatedDateValue, &figures.fCreatedDate},
        {fModifiedDateValue, &figures.fModifiedDate},
        {fCapacityValue, &figures.fCapacity},
        {fAvailableSpaceValue, &figures.fAvailableSpace},
        {fUsedSpaceValue, &figures.fUsedSpace},
        {fBytesReadValue, &figures.fBytesRead},
        {fBytesToReadValue, &figures.fBytesToRead},
        {fBytesWrittenValue, &figures.fBytesWritten},
        {fBytesToWriteValue, &figures.fBytesToWrite},
        {fBytesVerifiedValue, &figures.fBytesVerified},
        {fBytesToVerifyValue, &figures.fBytesToVerify},
    };
    for (const auto& [label, text] : values)
        label->setText(QString::fromStdString(*text));
    // The figures are stored only after every label shows them.
    fFigures = figures;
    return kQvNoError;
}

void FSPopOver::handleCollapse(QAbstractButton* sender)
{
    QWidget* section = nullptr;
    int* spacing = nullptr;
    // Only the two collapse buttons lead to a section. Any other sender, or null, changes nothing.
    if (sender != nullptr && sender == fByteViewCollapseButton) {
        section = fByteActivityView;
        spacing = &fSecondLineToBottomConstraint;
    } else if (sender != nullptr && sender == fGeneralViewCollapseButton) {
        section = fGeneralInfoView;
        spacing = &fFirstToSecondLineConstraint;
    }
    if (section == nullptr || spacing == nullptr)
        return;
    // The section flips from its current visibility; the button's checked state is not read.
    const bool hidden = !section->isHidden();
    section->setHidden(hidden);
    *spacing += hidden ? -section->height() : section->height();
    applySpacings();
    // The pop-over grows or shrinks to the new content height.
    adjustSize();
}

void FSPopOver::applySpacings()
{
    // A spacing that a collapse made negative draws as none; its value is kept, so the section's
    // return gives back exactly the height it took.
    fFirstToSecondLine->setFixedHeight(std::max(0, fFirstToSecondLineConstraint));
    fSecondLineToBottom->setFixedHeight(std::max(0, fSecondLineToBottomConstraint));
}

void FSPopOver::handleShowInFinderButton()
{
    AppDelegate* delegate = AppDelegate::shared();
    // A missing delegate or a failed open is only printed; the pop-over stays as it is.
    const QvError error = delegate != nullptr ? delegate->openItemAt(path()) : kQvInterfaceNoDelegate;
    if (error != kQvNoError)
        std::printf("handleShowInFinderButton ended in %d\n", static_cast<int>(error));
}

void FSPopOver::handleDoneButton()
{
    // Done only closes the pop-over. The path and listening stay in place for a later setupWith.
    closePopover();
}
