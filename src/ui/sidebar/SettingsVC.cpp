// The settings page: three form stacks saved whole after every edit.

#include "ui/sidebar/SettingsVC.h"

#include "foundation/QvLocalisation.h"
#include "shell/AppDelegate.h"
#include "shell/ShellDeclarations.h"
#include "shell/core/InterfaceRequests.h"
#include "shell/core/Notifications.h"
#include "shell/core/ShellState.h"
#include "shell/style/ColorPalette.h"
#include "ui/sidebar/SidebarTexts.h"
#include "ui/toolkit/QvLocalised.h"
#include "ui/toolkit/QvView.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/FormAlert.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace {

namespace Name = QvNotifications::Internal::Name;

// The keys of the three frames in the settings packet. viewWillAppear gives each stack its key in
// fStackTable and gatherData writes each stack's payload back under the same key, so a renamed key
// must match in both places.
constexpr const char* kFileTransfersFrameType = "kFileTransfersFrameType";
constexpr const char* kErrorAvoidanceFrameType = "kErrorAvoidanceFrameType";
constexpr const char* kNotificationsFrameType = "kNotificationsFrameType";
// The payload key that checkMaxArchiveValue looks for inside the file-transfer frame.
constexpr const char* kMaxArchiveKey = "kMaxArchiveKey";

// True only when the environment's language is exactly "es"; checkUIProperties uses it for the
// page width and canInfoItemBeEnabled uses it for each row's name width, so the two widen
// together.
bool IsSpanish()
{
    return QvLocalisationTable::languageFromEnvironment() == "es";
}

} // namespace

// Builds the title and three empty stacks in one column; they are filled only when the page is
// shown. The single listener takes the collapse notice that viewWillAppear names on each stack and
// sends it to handleResizingDueToCollapse.
SettingsVC::SettingsVC(QWidget* parent) : QvStackViewController(parent)
{
    setObjectName(QString::fromLatin1(kNibName));
    fNotificationConnections = {
        {[this](const QvNotification& notification) { handleResizingDueToCollapse(notification); },
         Name::kSettingsVCCollapse},
    };

    QvView* root = makeRootView();
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(12);
    fPageTitle = new QLabel(root);
    fPageTitle->setObjectName(QStringLiteral("fPageTitle"));
    fPageTitle->setTextFormat(Qt::PlainText);
    column->addWidget(fPageTitle);

    fBaseStackView = new QWidget(root);
    fBaseStackView->setObjectName(QStringLiteral("fBaseStackView"));
    auto* stacks = new QVBoxLayout(fBaseStackView);
    stacks->setContentsMargins(0, 0, 0, 0);
    stacks->setSpacing(12);
    // Each pair ties a member field to its object name, so the loop both creates a stack into its
    // field and names it; gatherData later dereferences these fields without a null check.
    const std::pair<InfoStack**, const char*> outlets[] = {
        {&fFileTransferStack, "fFileTransferStack"},
        {&fErrorAvoidanceStack, "fErrorAvoidanceStack"},
        {&fNotificationsStack, "fNotificationsStack"},
    };
    for (const auto& [stack, name] : outlets) {
        *stack = new InfoStack(fBaseStackView);
        (*stack)->setObjectName(QLatin1String(name));
        stacks->addWidget(*stack);
    }
    // The stacks keep to the top of the page (the top gravity area).
    column->addWidget(fBaseStackView);
    // The stretch below the stacks takes the spare height, which keeps the stacks at the top.
    column->addStretch(1);
    // Starts at kPageWidth; checkUIProperties widens it to kSpanishPageWidth on showing when the
    // language is Spanish.
    setFixedWidth(fSettingsViewWidthConstraint);
}

SettingsVC::~SettingsVC() = default;

bool& SettingsVC::fLive()
{
    // A reference into the shared shell state, so writing through it changes the fSettingsLive
    // flag that Sidebar::setColor reads to select or unselect the settings button.
    return QvShellStateShared().fSettingsLive;
}

InterfaceRequests* SettingsVC::requests() const
{
    // Takes fRequests or the delegate's requests through AppDelegate::requestsFor; the result may
    // be null, and viewWillAppear and gatherData both check for that.
    return AppDelegate::requestsFor(fRequests, fAppDelegate);
}

// ---- Showing ----

void SettingsVC::viewWillAppear()
{
    QvStackViewController::viewWillAppear();
    // The first code ends the steps and leaves the page as far as it got.
    QvError error = checkUIProperties();
    if (error == kQvNoError)
        error = loadInternalNotifications();
    if (error == kQvNoError) {
        InterfaceRequests* bridge = requests();
        // With no bridge the packet is an empty value, which the check below turns into an empty
        // dictionary.
        fData = bridge != nullptr ? bridge->readSettings() : QvPlistValue();
        // Without settings the loader stops at the first frame (2001) and the stacks stay empty.
        if (!fData.isDictionary())
            fData = QvPlistValue::MakeDictionary();
        // Rebuilt on every showing: each entry pairs a stack with its frame key and the shared row
        // template, and the loader reads the list through infoStackArray.
        fStackTable = std::vector<StackLoaderEntry>{
            {fFileTransferStack, kFileTransfersFrameType, kRowID, kRowNibName},
            {fErrorAvoidanceStack, kErrorAvoidanceFrameType, kRowID, kRowNibName},
            {fNotificationsStack, kNotificationsFrameType, kRowID, kRowNibName},
        };
        error = loadInfoStacks(fData, false);
    }
    if (error == kQvNoError)
        error = setHeader();
    if (error == kQvNoError) {
        // The settings stacks cannot be collapsed.
        for (InfoStack* stack : {fFileTransferStack, fErrorAvoidanceStack, fNotificationsStack}) {
            // Collapse notices from these stacks use the page's own name, so they come back to the
            // listener registered in the constructor.
            stack->setCollapseNotificationName(QString::fromLatin1(Name::kSettingsVCCollapse));
            if (stack->collapseButton() != nullptr)
                stack->collapseButton()->hide();
            // Settings hold no paths: nothing to add.
            if (stack->addButton() != nullptr)
                stack->addButton()->hide();
        }
        // Linking comes before the sweep so that each row's question reaches this page through
        // canInfoItemBeEnabled.
        linkStacks(true);
        // The rows ask the page whether they may be edited (and, under Spanish, take its name width).
        for (InfoStack* stack : {fFileTransferStack, fErrorAvoidanceStack, fNotificationsStack})
            (void)stack->infoSet()->sweepToEnableInfoItems(); // a row not swept keeps its state
    }
    if (error != kQvNoError)
        DLog("SettingsVC viewWillAppear ended in ", error);
    // Set even when a step failed, as the header promises, so the sidebar's button still shows the
    // page as open.
    fLive() = true;
    // Resizes the page to fit the stacks just filled.
    adjustSize();
}

void SettingsVC::viewWillDisappear()
{
    QvStackViewController::viewWillDisappear();
    (void)unloadInternalNotifications();
    // Undoes the links made in viewWillAppear; once the flag is false, the sidebar unselects the
    // settings button on its next colour pass.
    linkStacks(false);
    fLive() = false;
}

void SettingsVC::linkStacks(bool linked)
{
    for (InfoStack* stack : {fFileTransferStack, fErrorAvoidanceStack, fNotificationsStack}) {
        // The null checks let this run before the stacks exist.
        if (stack == nullptr)
            continue;
        if (stack->infoSet() != nullptr)
            stack->infoSet()->setInfoStack(linked ? stack : nullptr);
        stack->setStackDelegate(linked ? this : nullptr);
    }
}

QvError SettingsVC::checkUIProperties()
{
    if (fView == nullptr)
        return kQvNoView;
    // Only the Spanish case changes the width, and only when it differs, so repeated showings do
    // not fix the same width again.
    if (IsSpanish() && fSettingsViewWidthConstraint != kSpanishPageWidth) {
        fSettingsViewWidthConstraint = kSpanishPageWidth;
        setFixedWidth(fSettingsViewWidthConstraint);
    }
    return kQvNoError;
}

QvError SettingsVC::setHeader()
{
    // Replaces the object name "fPageTitle" given in the constructor with the accessibility
    // identifier.
    fPageTitle->setObjectName(QStringLiteral("kPageTitleAccessibilityID"));
    QString title;
    // If the lookup fails, the label keeps whatever text it had.
    if (const QvError error = QvLocalised("kSettingsSplitViewTitle", &title); error != kQvNoError)
        return error;
    fPageTitle->setText(title);
    return kQvNoError;
}

QvError SettingsVC::setColor()
{
    // The base class's colours come first; if they fail, the title is left unstyled.
    if (const QvError error = QvStackViewController::setColor(); error != kQvNoError)
        return error;
    if (const QvError error = QvStylePageTitle(fPageTitle, ColorPalette::settingsTitle()); error != kQvNoError)
        return error;
    return kQvNoError;
}

// ---- Saving ----

std::optional<QvError> SettingsVC::changesOccurredFor(const std::string& frameKey)
{
    (void)frameKey;
    // Any edit, in any frame, saves all three frames, so the frame key is not needed. The answer
    // is always no error, because gatherData reports its own failures.
    gatherData();
    return kQvNoError;
}

std::optional<bool> SettingsVC::canInfoItemBeEnabled(InfoStack* stack, InfoSet* set, InfoItem* item, QvError* error)
{
    (void)stack;
    (void)set;
    // The error slot is cleared first, and the answer is true, so every row may be edited; the
    // only side effect is the Spanish name width.
    QvErrorSet(error, kQvNoError);
    if (IsSpanish() && item != nullptr && item->nameLabel() != nullptr &&
        item->nameLabel()->width() != kSpanishNameWidth)
        item->nameLabel()->setFixedWidth(kSpanishNameWidth);
    return true;
}

void SettingsVC::post(const char* name) const
{
    // Posts on the delegate's internal notifier when there is one, and otherwise on the default
    // centre.
    QvNotificationCenter& notifier = fAppDelegate != nullptr && fAppDelegate->internalNotifier() != nullptr
                                         ? *fAppDelegate->internalNotifier()
                                         : QvNotificationCenter::defaultCenter();
    notifier.post(name);
}

void SettingsVC::gatherData()
{
    // The file-transfer frame is gathered first because it holds the maximum-archive value, which
    // must pass before the other frames are gathered.
    const std::optional<QvPlistValue> fileTransfers = fFileTransferStack->infoSet()->gatherData();
    if (!fileTransfers) {
        DLog("SettingsVC gatherData ended in ", kQvValueMissing);
        return;
    }
    // A refused value saves nothing; the listeners act on the settings as stored.
    if (!checkMaxArchiveValue(*fileTransfers)) {
        post(Name::kSettingsDataChanged);
        return;
    }
    const std::optional<QvPlistValue> errorAvoidance = fErrorAvoidanceStack->infoSet()->gatherData();
    const std::optional<QvPlistValue> notifications = fNotificationsStack->infoSet()->gatherData();
    if (!errorAvoidance || !notifications) {
        DLog("SettingsVC gatherData ended in ", kQvValueMissing);
        return;
    }
    // One write of all three frames.
    QvPlistValue settings = QvPlistValue::MakeDictionary();
    settings.dictionary()->set(kFileTransfersFrameType, *fileTransfers);
    settings.dictionary()->set(kErrorAvoidanceFrameType, *errorAvoidance);
    settings.dictionary()->set(kNotificationsFrameType, *notifications);
    InterfaceRequests* bridge = requests();
    // A missing bridge counts as kQvNoView and is reported through the same alert as a refused
    // save.
    const QvError error = bridge != nullptr ? bridge->updateSettings(settings) : kQvNoView;
    // A setting shown but not stored would run tomorrow's jobs with the old value: the user is
    // told, nothing is posted, and the row keeps the edit so that the next edit saves it again.
    if (error != kQvNoError) {
        QvFormAlert(kQvAlertTypeStandard, std::nullopt, error);
        return;
    }
    post(Name::kSettingsDataChanged);
}

bool SettingsVC::checkMaxArchiveValue(const QvPlistValue& payloads)
{
    // Starts false, so a packet with no kMaxArchiveKey, or a walk that never reaches it, counts as
    // refused.
    bool passed = false;
    const QvError error =
        QvViewController::traverse(payloads, kMaxArchiveKey, [&passed](const QvPlistValue& data, QvError& walkError) {
            // The value must fit in a 32-bit int: 3000000000 is above 2147483647 and sets
            // kQvFormNotANumber; -1 fits but leaves passed false; 5 sets passed to true.
            const std::optional<int64_t> number = data.int64();
            if (!number || *number < std::numeric_limits<int32_t>::min() ||
                *number > std::numeric_limits<int32_t>::max()) {
                walkError = kQvFormNotANumber;
                return false;
            }
            passed = *number >= 0;
            return !passed;
        });
    // A value that passed wins, even if the walk also returned an error code.
    if (passed)
        return true;
    if (error != kQvNoError)
        DLog("checkMaxArchiveValue ended in ", error);
    // Every refusal shows the same alert with no code; the walk's own error reaches only the log.
    QvFormAlert(kQvAlertTypeMaxArchiveNotNumeric, std::nullopt, kQvNoError);
    return false;
}
