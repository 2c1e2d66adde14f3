// The preset editor: showing, header, saving and trash.

#include "ui/sidebar/PresetVC.h"

#include "shell/AppDelegate.h"
#include "shell/ShellDeclarations.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/InterfaceRequests.h"
#include "shell/core/Notifications.h"
#include "shell/core/ShellState.h"
#include "shell/style/ColorPalette.h"
#include "shell/style/QvImages.h"
#include "ui/sidebar/PresetList.h"
#include "ui/sidebar/SidebarTexts.h"
#include "ui/toolkit/QvLocalised.h"
#include "ui/toolkit/QvView.h"
#include "ui/toolkit/TabStops.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/FormAlert.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

namespace Name = QvNotifications::Internal::Name;

// Frame and payload keys read from a preset packet: the information frame holds the name and
// offload-folder payloads, the activation frame is copied from storage when an edited preset is
// saved, and the UUID payload is stripped before display.
constexpr const char* kPresetInfoFrameType = "kPresetInfoFrameType";
constexpr const char* kActivationPresetFrameType = "kActivationPresetFrameType";
constexpr const char* kPresetNameKey = "kPresetNameKey";
constexpr const char* kOffloadFolderNameKey = "kOffloadFolderNameKey";
constexpr const char* kPresetUUIDKey = "kPresetUUIDKey";

// The icon is not set here but in setColor(), so a header button shows no image until the colours
// are applied; 20-point icons sit in a fixed 30-point square, and auto-raise keeps the button flat
// until hovered.
QToolButton* MakeHeaderButton(QWidget* parent, const char* name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(30, 30);
    return button;
}

// Removes the first payload keyed `key` from the frame; true when one was removed.
bool RemoveFirstPayload(const QvPlistValue& frame, const char* key)
{
    // A frame that is not an array has nothing to remove and answers false; only the first
    // matching payload goes, and the result is whatever the array's remove reports for that index.
    QvPlistArray* payloads = frame.array();
    if (payloads == nullptr)
        return false;
    for (size_t index = 0; index < payloads->size(); ++index) {
        // Entries that are not dictionaries, or whose "Key" is missing or not a string, are passed
        // over rather than stopping the search.
        const QvPlistDictionary* payload = payloads->at(index).dictionary();
        const QvPlistValue* payloadKey = payload != nullptr ? payload->find("Key") : nullptr;
        if (payloadKey != nullptr && payloadKey->string() != nullptr && *payloadKey->string() == key)
            return payloads->remove(index);
    }
    return false;
}

} // namespace

// Builds the widgets only; the UUID stays unset and the mode keeps its default, so open() treats
// this editor by that default mode.
PresetVC::PresetVC(QWidget* parent) : QvStackViewController(parent)
{
    build();
}

// build() runs first; open() later reads the UUID and kShow to fetch the stored packet instead of
// the template.
PresetVC::PresetVC(const std::string& uuidString, QWidget* parent) : QvStackViewController(parent)
{
    build();
    fUUIDString = uuidString;
    fViewMode = Mode::kShow;
}

PresetVC::~PresetVC()
{
    // Clears this editor's entry in the shell state for an editor destroyed while still shown, the
    // same step viewWillDisappear() takes.
    setLive(false);
}

void PresetVC::build()
{
    setObjectName(QString::fromLatin1(kNibName));
    // The gather and trash notices are acted on only when isAskedBy() finds this live editor named
    // in them, so other editors ignore a notice meant for one.
    fNotificationConnections = {
        {[this](const QvNotification& notification) { handleResizingDueToCollapse(notification); },
         Name::kPresetPopOverVCCollapse},
        {[this](const QvNotification& notification) {
             if (isAskedBy(notification))
                 gatherData();
         },
         Name::kPrepareNewPresetData},
        {[this](const QvNotification& notification) {
             if (isAskedBy(notification))
                 executeTrashAction();
         },
         Name::kPresetTrashAction},
    };

    // A column of a header row (title stretching, then trash and check buttons) above the two
    // information stacks; the trailing stretch keeps them at the top, and the page width is fixed.
    QvView* root = makeRootView();
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(12);
    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    fPageTitle = new QLabel(root);
    fPageTitle->setObjectName(QStringLiteral("fPageTitle"));
    fPageTitle->setTextFormat(Qt::PlainText);
    header->addWidget(fPageTitle, 1);
    QToolButton* trash = MakeHeaderButton(root, "fActionButtonOne");
    QToolButton* check = MakeHeaderButton(root, "fActionButtonTwo");
    header->addWidget(trash);
    header->addWidget(check);
    fActionButtonOne = trash;
    fActionButtonTwo = check;
    // Neither button acts here: each hands this editor to the application delegate's trash or
    // check action.
    connect(trash, &QToolButton::clicked, this, [this] { handleActionOneButton(); });
    connect(check, &QToolButton::clicked, this, [this] { handleActionTwoButton(); });
    column->addLayout(header);

    fBaseStackView = new QWidget(root);
    fBaseStackView->setObjectName(QStringLiteral("fBaseStackView"));
    auto* stacks = new QVBoxLayout(fBaseStackView);
    stacks->setContentsMargins(0, 0, 0, 0);
    stacks->setSpacing(12);
    fPresetInformationStack = new InfoStack(fBaseStackView);
    fPresetInformationStack->setObjectName(QStringLiteral("fPresetInformationStack"));
    fPresetDestinationStack = new InfoStack(fBaseStackView);
    fPresetDestinationStack->setObjectName(QStringLiteral("fPresetDestinationStack"));
    stacks->addWidget(fPresetInformationStack);
    stacks->addWidget(fPresetDestinationStack);
    column->addWidget(fBaseStackView);
    column->addStretch(1);
    setFixedWidth(kPageWidth);
}

void PresetVC::showEvent(QShowEvent* event)
{
    QvStackViewController::showEvent(event);
    // The tab chain is reordered on every show because the stacks' rows are rebuilt on each
    // opening.
    orderTabChain();
}

bool PresetVC::focusNextPrevChild(bool next)
{
    // Ordered again before each focus move, since rows can be added or reloaded while the editor
    // is shown.
    orderTabChain();
    return QvStackViewController::focusNextPrevChild(next);
}

void PresetVC::orderTabChain()
{
    QvOrderTabChain(QvTabStopsByPart(this, {fPresetInformationStack, fPresetDestinationStack}));
}

QWidget* PresetVC::firstKeyboardStop()
{
    // Walks the information stack's existing rows for the name row and returns its text field;
    // null while no stack, set or such row exists.
    InfoSet* rows = fPresetInformationStack != nullptr ? fPresetInformationStack->infoSet() : nullptr;
    for (int index = 0; rows != nullptr && index < rows->numberOfRows(); ++index)
        if (const InfoItem* row = rows->existingRowView(index); row != nullptr && row->rawName() == kPresetNameKey)
            return row->inputText();
    return nullptr;
}

bool PresetVC::anyLive()
{
    return QvShellStateShared().presetPageLive();
}

void PresetVC::setLive(bool live)
{
    fLive = live;
    QvShellStateShared().setPresetPageLive(this, live);
}

bool PresetVC::isAskedBy(const QvNotification& notification) const
{
    // Needs both fLive and a kPresetPageObjectKey entry whose pointer is this editor; a notice
    // without the key, or naming another object, is not for it.
    const auto named = notification.userInfo.find(QvNotifications::Internal::InfoKey::kPresetPageObjectKey);
    return fLive && named != notification.userInfo.end() &&
           named->second.value<QPointer<QObject>>().data() == static_cast<const QObject*>(this);
}

InterfaceRequests* PresetVC::requests() const
{
    return AppDelegate::requestsFor(fRequests, fAppDelegate);
}

// ---- Showing ----

void PresetVC::viewWillAppear()
{
    QvStackViewController::viewWillAppear();
    // A failed opening is only logged; the editor still goes live and is sized to whatever was
    // loaded.
    const QvError error = open();
    if (error != kQvNoError)
        DLog("PresetVC viewWillAppear ended in ", error);
    // Live even when the opening failed: the sidebar's button and the delegate's actions follow.
    setLive(true);
    adjustSize();
}

QvError PresetVC::open()
{
    // kAdd starts from the back end's template and pre-fills it from the destination and job-info
    // stacks; kShow loads the stored packet by UUID, refusing a missing or empty UUID with
    // kQvNoUUID.
    QvError error = checkUIProperties();
    if (error != kQvNoError)
        return error;
    (void)loadInternalNotifications();
    InterfaceRequests* bridge = requests();
    if (bridge == nullptr)
        return kQvValueMissing;
    if (fViewMode == Mode::kAdd) {
        fData = bridge->getPresetTemplate(&error);
        if (!fData.isDictionary())
            return kQvValueMissing;
        if ((error = loadNonPresetPathsFromDestinationStack()) != kQvNoError)
            return error;
        if ((error = loadJobIDFromJobInfoStack()) != kQvNoError)
            return error;
    } else {
        if (!fUUIDString || fUUIDString->empty())
            return kQvNoUUID;
        fData = bridge->presetPacketWithUUID(*fUUIDString, &error);
        // Nothing to show: the loader stops at the first frame (2001).
        if (!fData.isDictionary())
            fData = QvPlistValue::MakeDictionary();
        // The UUID travels beside the packet; it never becomes a row.
        if (const QvPlistValue* information = fData.dictionary()->find(kPresetInfoFrameType))
            RemoveFirstPayload(*information, kPresetUUIDKey);
    }
    if (!fData.isDictionary())
        return kQvValueMissing;
    // Each entry ties a stack to the packet frame it shows and the item identifiers it builds rows
    // from; loadInfoStacks() walks this table.
    fStackTable = std::vector<StackLoaderEntry>{
        {fPresetInformationStack, kPresetInfoFrameType, kPresetInfoItemID, kPresetInfoItemNibName},
        {fPresetDestinationStack, kPresetDestinationFrameType, kPresetDestinationItemID, kPresetDestinationItemNibName},
    };
    // No volume pop-over on a preset's folders; edits are read only when the check gathers.
    fPresetDestinationStack->infoSet()->setEnableFSPopover(false);
    // With caching off, the rows are read back from the stacks when gathering; each stack reports
    // to this editor as its delegate.
    for (InfoStack* stack : {fPresetInformationStack, fPresetDestinationStack}) {
        stack->infoSet()->setCacheInfoItemData(false);
        stack->setStackDelegate(this);
    }
    // Rows are loaded before setHeader(), which then reads the preset's name from fData for the
    // title.
    if ((error = loadInfoStacks(fData, false)) != kQvNoError)
        return error;
    if ((error = setHeader()) != kQvNoError)
        return error;
    // The collapse notification name is the one build() listens to, so a stack's collapse reaches
    // handleResizingDueToCollapse().
    for (InfoStack* stack : {fPresetInformationStack, fPresetDestinationStack}) {
        stack->setCollapseNotificationName(QString::fromLatin1(Name::kPresetPopOverVCCollapse));
        stack->infoSet()->reloadInfoSetData();
    }
    // Only the destinations take added folders.
    fPresetInformationStack->addButton()->hide();
    return kQvNoError;
}

void PresetVC::viewWillDisappear()
{
    // Detaching the stacks from their sets and from this delegate, and going not-live, stop
    // notices and stack callbacks from reaching an editor that is no longer shown.
    QvStackViewController::viewWillDisappear();
    (void)unloadInternalNotifications();
    linkStacks(false);
    setLive(false);
}

void PresetVC::reload()
{
    // Disappear then appear: the packet is fetched again and every row rebuilt, discarding any
    // unsaved edits.
    viewWillDisappear();
    viewWillAppear();
}

void PresetVC::linkStacks(bool linked)
{
    for (InfoStack* stack : {fPresetInformationStack, fPresetDestinationStack}) {
        if (stack == nullptr)
            continue;
        if (stack->infoSet() != nullptr)
            stack->infoSet()->setInfoStack(linked ? stack : nullptr);
        stack->setStackDelegate(linked ? this : nullptr);
    }
}

QvError PresetVC::checkUIProperties()
{
    // Only the root view and the destination stack are checked here.
    return fView == nullptr || fPresetDestinationStack == nullptr ? kQvNoView : kQvNoError;
}

QvError PresetVC::setHeader()
{
    // The title's object name is replaced with its accessibility identifier on every opening,
    // whatever build() set.
    fPageTitle->setObjectName(QStringLiteral("kPageTitleAccessibilityID"));
    QvError error = kQvNoError;
    if (fViewMode == Mode::kShow) {
        // In kShow the title is the stored preset name and a missing name ends the opening with
        // the lookup's code; in kAdd it is the localised "kPresetsTitleString".
        const std::optional<std::string> name = GetStringData(fData, kPresetInfoFrameType, kPresetNameKey, &error);
        if (!name)
            return error;
        QvSetLabelText(fPageTitle, QString::fromStdString(*name));
    } else {
        QString title;
        if ((error = QvLocalised("kPresetsTitleString", &title)) != kQvNoError)
            return error;
        QvSetLabelText(fPageTitle, title);
    }
    fActionButtonTwo->show();
    return kQvNoError;
}

QvError PresetVC::setColor()
{
    // Base colours first, then the title style, then the icons; the first failure returns at once,
    // leaving later steps undone.
    if (const QvError error = QvStackViewController::setColor(); error != kQvNoError)
        return error;
    if (const QvError error = QvStylePageTitle(fPageTitle, ColorPalette::presetTitle()); error != kQvNoError)
        return error;
    const std::pair<QWidget*, QString> images[] = {{fActionButtonOne, QvImages::trash()},
                                                   {fActionButtonTwo, QvImages::checkMark()}};
    QvError error = kQvNoError;
    for (const auto& [outlet, name] : images) {
        // A missing image stops the loop with kQvNoImage, so when the trash image is missing the
        // check button gets no icon either.
        const QPixmap image = QvImages::named(name, &error);
        if (image.isNull())
            return kQvNoImage;
        if (auto* button = qobject_cast<QToolButton*>(outlet))
            button->setIcon(QIcon(image));
    }
    return kQvNoError;
}

// ---- Buttons ----

void PresetVC::handleActionOneButton()
{
    // The editor's own delegate wins over the shared one; with neither, the click does nothing.
    if (AppDelegate* delegate = fAppDelegate != nullptr ? fAppDelegate : AppDelegate::shared())
        delegate->executeTrashAction(this);
}

void PresetVC::handleActionTwoButton()
{
    if (AppDelegate* delegate = fAppDelegate != nullptr ? fAppDelegate : AppDelegate::shared())
        delegate->executeCheckAction(this);
}

void PresetVC::alertError(QvError error)
{
    QvFormAlert(kQvAlertTypeStandard, std::nullopt, error);
}

// ---- Saving ----

std::optional<QvPlistValue> PresetVC::storedActivationFrame(QvError* error)
{
    // Read fresh from the back end at save time rather than taken from fData; an unset UUID is
    // looked up as an empty string, and a packet without an activation array reports
    // kQvValueMissing.
    InterfaceRequests* bridge = requests();
    if (bridge == nullptr) {
        QvErrorSet(error, kQvValueMissing);
        return std::nullopt;
    }
    QvError code = kQvNoError;
    const QvPlistValue stored = bridge->presetPacketWithUUID(fUUIDString.value_or(std::string()), &code);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return std::nullopt;
    }
    const QvPlistValue frame =
        stored.isDictionary() ? stored.dictionary()->get(kActivationPresetFrameType) : QvPlistValue();
    if (!frame.isArray()) {
        QvErrorSet(error, kQvValueMissing);
        return std::nullopt;
    }
    QvErrorSet(error, kQvNoError);
    return frame;
}

void PresetVC::gatherData()
{
    // A failed check drops an edited preset's edits (the stored one is shown again) and keeps a
    // new preset's entries.
    auto failedCheck = [this] {
        if (fViewMode == Mode::kShow)
            reload();
    };
    // Information is gathered and checked before destinations are gathered, so a missing name or
    // folder is reported before any path problem.
    const std::optional<QvPlistValue> information = fPresetInformationStack->infoSet()->gatherData();
    if (!information)
        return alertError(kQvValueMissing);
    // The name is checked first and the short-circuit means only one alert shows, for the name,
    // when both are missing.
    if (!checkForPresetName(*information) || !checkForOffloadFolder(*information))
        return failedCheck();
    QvPlistValue packet = QvPlistValue::MakeDictionary();
    packet.dictionary()->set(kPresetInfoFrameType, *information);
    const std::optional<QvPlistValue> destinations = fPresetDestinationStack->infoSet()->gatherData();
    if (!destinations)
        return alertError(kQvValueMissing);
    if (!checkPaths(*destinations, kQvAlertTypeNoPresetDestination))
        return failedCheck();
    packet.dictionary()->set(kPresetDestinationFrameType, *destinations);
    InterfaceRequests* bridge = requests();
    if (bridge == nullptr)
        return alertError(kQvValueMissing);
    QvError error = kQvNoError;
    // kShow saves over the stored preset with the stored activation frame added; kAdd creates a
    // new preset from the gathered frames only.
    if (fViewMode == Mode::kShow) {
        // The activation as stored now: the list may have switched presets since the editor
        // opened, and a frame taken then would switch this preset back on beside another.
        const std::optional<QvPlistValue> activation = storedActivationFrame(&error);
        if (!activation)
            return alertError(error);
        packet.dictionary()->set(kActivationPresetFrameType, *activation);
        error = bridge->savePresetDataWithUUID(fUUIDString.value_or(std::string()), packet);
    } else {
        error = bridge->createNewPreset(packet);
    }
    // After a successful store the delegate publishes the active presets again; a failure there is
    // alerted even though the preset was already stored.
    if (error == kQvNoError) {
        AppDelegate* delegate = fAppDelegate != nullptr ? fAppDelegate : AppDelegate::shared();
        error = delegate != nullptr ? delegate->updateActivePresets() : kQvValueMissing;
    }
    if (error != kQvNoError)
        return alertError(error);
    // An edited preset is shown again as stored; a new preset's pop-over is closed through
    // kClosePresetPopover, posted on the delegate's notifier when it has one, else the default
    // centre.
    if (fViewMode == Mode::kShow) {
        reload();
        return;
    }
    QvNotificationCenter& notifier = fAppDelegate != nullptr && fAppDelegate->internalNotifier() != nullptr
                                         ? *fAppDelegate->internalNotifier()
                                         : QvNotificationCenter::defaultCenter();
    notifier.post(Name::kClosePresetPopover);
}

namespace {

// True when a payload keyed `key` holds a non-empty text; the walk's code through `error`.
bool HasText(const QvPlistValue& payloads, const char* key, QvError* error)
{
    bool found = false;
    *error = QvViewController::traverse(payloads, key, [&found](const QvPlistValue& data, QvError& walkError) {
        if (!data.isString()) {
            walkError = kQvPresetEditorBadInformation;
            return false;
        }
        found = !data.string()->empty();
        return !found;
    });
    return found;
}

} // namespace

bool PresetVC::checkForPresetName(const QvPlistValue& payloads)
{
    QvError error = kQvNoError;
    if (HasText(payloads, kPresetNameKey, &error))
        return true;
    // The walk's code is not passed to the name alert, while the folder alert below carries it.
    QvFormAlert(kQvAlertTypeNoPresetName, std::nullopt, kQvNoError);
    return false;
}

bool PresetVC::checkForOffloadFolder(const QvPlistValue& payloads)
{
    QvError error = kQvNoError;
    if (HasText(payloads, kOffloadFolderNameKey, &error))
        return true;
    QvFormAlert(kQvAlertTypeNoOffloadFolderName, std::nullopt, error);
    return false;
}

// ---- Trash ----

void PresetVC::executeTrashAction()
{
    // A new preset starts again from the template and the pre-fill.
    if (fViewMode == Mode::kAdd) {
        // Trash on a new preset deletes nothing: reload() refetches the template and repeats the
        // pre-fill, clearing the entries.
        reload();
        return;
    }
    AppDelegate* delegate = fAppDelegate != nullptr ? fAppDelegate : AppDelegate::shared();
    InterfaceRequests* bridge = requests();
    if (delegate == nullptr || bridge == nullptr)
        return;
    // Nothing here is shown to the user. The UUID is this editor's own: nothing the
    // question lets happen meanwhile can change which preset is deleted.
    const std::string uuid = fUUIDString.value_or(std::string());
    QvError error = kQvNoError;
    // A declined question, or one that reports an error, ends the trash silently with nothing
    // deleted.
    if (!delegate->askPermission(kQvAlertTypeDeletePreset, &error, std::nullopt) || error != kQvNoError)
        return;
    if ((error = bridge->deletePresetWith(uuid)) != kQvNoError) {
        DLog("executeTrashAction ended in ", error);
        return;
    }
    // The menu is rebuilt only when the republish succeeded; either failure is only logged, and
    // the editor is closed regardless.
    if ((error = delegate->updateActivePresets()) == kQvNoError)
        error = delegate->setupPresetMenu(QvShellStateShared().fMainWindowLive);
    if (error != kQvNoError)
        DLog("executeTrashAction ended in ", error);
    // The preset is gone: the list that opened this editor closes it, so nothing can be saved
    // into a preset that no longer exists. This may delete the editor; nothing follows.
    if (PresetList* list = PresetList::shared())
        list->closePresetEditor(this);
}
