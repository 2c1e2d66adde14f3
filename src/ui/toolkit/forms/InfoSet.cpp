// The table of a form section: its set-up from a frame, the UUIDs that bind rows to payloads, its
// colours and the enabling sweep over its rows.

#include "ui/toolkit/forms/InfoSet.h"

#include "foundation/QvString.h"
#include <QWidget> // before the delegate, which keeps widget pointers

#include "shell/AppDelegate.h"
#include "shell/AppearanceProvider.h"
#include "shell/ShellRegistry.h"
#include "shell/core/Interface.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/FormBatch.h"
#include "ui/toolkit/forms/FormLook.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSetUUIDs.h"
#include "ui/toolkit/forms/InfoStack.h"
#include "ui/toolkit/forms/StackScroller.h"

#include <QFrame>
#include <QUuid>

using InfoSetUUIDs::NewUUIDText;

namespace InfoSetUUIDs {

std::string NewUUIDText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::optional<std::string> PayloadUUID(const QvPlistValue& payload)
{
    const QvPlistDictionary* dictionary = payload.dictionary();
    const QvPlistValue uuid = dictionary != nullptr ? dictionary->get(InfoItem::kUUIDKey) : QvPlistValue();
    return uuid.isString() ? std::optional<std::string>(*uuid.string()) : std::nullopt;
}

bool SameUUID(const std::optional<QUuid>& row, const std::optional<std::string>& payload)
{
    if (!row && !payload) {
        return true;
    }
    return row && payload && *row == QUuid::fromString(QUtf8StringView(payload->data(), payload->size()));
}

} // namespace InfoSetUUIDs

bool QvIsFileSystemFrame(const std::optional<std::string>& frameKey)
{
    return frameKey && (*frameKey == kSourcesFrameType || *frameKey == kDestinationFrameType ||
                        *frameKey == kPresetDestinationFrameType);
}

InfoSet::InfoSet(QWidget* parent) : QvTableView(parent)
{
    setFrameShape(QFrame::NoFrame);
    // The rows are the stops of the keyboard; the table itself would be a stop that shows nothing.
    setFocusPolicy(Qt::NoFocus);
    setVerticalScroller(new StackScroller);
    // Colours and enabling follow the appearance: the table recolours itself and its rows (one
    // connection per table, not per row); nothing keeps an old colour.
    QObject::connect(&QvAppearanceProvider::shared(), &QvAppearanceProvider::appearanceChanged, this, [this] {
        const FormBatch batch;
        (void)setColor(); // a colour not found leaves the last one
        for (InfoItem* row : madeRows()) {
            (void)row->setColor();
            (void)row->checkIfEnabled();
        }
    });
}

InfoSet::~InfoSet()
{
    // No row is made for a set being taken down.
    setRowSource(nullptr, nullptr);
}

InterfaceRequests* InfoSet::requests() const
{
    if (fRequests != nullptr) {
        return fRequests;
    }
    AppDelegate* delegate = AppDelegate::shared();
    return delegate != nullptr ? delegate->fInterface() : nullptr;
}

size_t InfoSet::payloadCount() const
{
    return fInformation.isArray() ? fInformation.array()->size() : 0;
}

int InfoSet::numberOfRows() const
{
    return static_cast<int>(payloadCount());
}

QvError InfoSet::setup(const std::optional<std::string>& infoType, const QvPlistValue& information, bool readOnly,
                       const std::optional<std::string>& nibName, const std::optional<std::string>& infoItemID)
{
    fIsReadOnly = readOnly;
    fRawFrameType = infoType;
    setRowSource(holdsRowsByKey() ? this : nullptr, this);
    if (!infoType) {
        return kQvNoDataType;
    }
    const std::string title = QvStringGetLocalizeNSString(infoType->c_str());
    if (title.empty()) {
        return kQvCannotBeHandled;
    }
    fName = title;
    fInformation = information.isArray() ? information.deepCopy() : QvPlistValue::MakeArray();
    QvError error = setColor();
    if (error != kQvNoError) {
        return error;
    }
    if (QvIsFileSystemFrame(fRawFrameType)) {
        // A template's empty placeholder path shows no row.
        if (isInfoEmpty()) {
            fInformation = QvPlistValue::MakeArray();
        }
        setAcceptDrops(true);
        // Drags over the rows reach the table through its viewport.
        viewport()->setAcceptDrops(true);
    }
    if (!infoItemID) {
        return kQvFormNoRowIdentifier;
    }
    fInfoItemID = infoItemID;
    if (!nibName || !QvShellRegistry::shared().contains(QString::fromStdString(*nibName))) {
        return kQvFormNoTemplate;
    }
    fInfoItemNibName = nibName;
    setUUIDOnInfoFrame();
    setObjectName(QString::fromStdString(*infoType));
    reloadInfoSetData();
    return kQvNoError;
}

InfoStack* InfoSet::infoStack() const
{
    return fInfoStackRef.data();
}

void InfoSet::setInfoStack(InfoStack* stack)
{
    fInfoStackRef = stack;
}

void InfoSet::replaceInformation(const QvPlistValue& information)
{
    fInformation = information;
    fCacheInfoItemData = false;
    setUUIDOnInfoFrame();
    reloadInfoSetData();
    fCacheInfoItemData = true;
}

void InfoSet::setUUIDOnInfoFrame()
{
    for (size_t index = 0; index < payloadCount(); ++index) {
        if (QvPlistDictionary* payload = fInformation.array()->at(index).dictionary()) {
            payload->set(InfoItem::kUUIDKey, QvPlistValue::MakeString(NewUUIDText()));
        }
    }
}

QvError InfoSet::setColor()
{
    const std::optional<QColor> background = FormLook::colour(FormLook::Colour::kInfoStackColor);
    if (!background) {
        return kQvNoColour;
    }
    QPalette palette = contentView()->palette();
    palette.setColor(QPalette::Window, *background);
    contentView()->setAutoFillBackground(true);
    contentView()->setPalette(palette);
    return kQvNoError;
}

bool InfoSet::isInfoEmpty() const
{
    for (size_t index = 0; index < payloadCount(); ++index) {
        const QvPlistDictionary* payload = fInformation.array()->at(index).dictionary();
        const QvPlistValue data = payload != nullptr ? payload->get("Data") : QvPlistValue();
        if (data.isNone() || (data.isString() && data.string()->empty())) {
            return true;
        }
        if (!data.isString()) {
            return false;
        }
    }
    return false;
}

QvError InfoSet::sweepToEnableInfoItems()
{
    {
        const FormBatch batch;
        // A path row out of view has no widget: it runs its check when it comes into view.
        for (size_t index = 0; !holdsRowsByKey() && index < fRows.size(); ++index) {
            if (fRows[index] == nullptr) {
                return kQvFormNoRowView;
            }
        }
        for (InfoItem* row : madeRows()) {
            const QvError error = row->checkIfEnabled();
            if (error != kQvNoError) {
                return error;
            }
        }
    }
    if (fInfoStackRef && fInfoStackRef->stackDelegate() != nullptr) {
        fInfoStackRef->stackDelegate()->canInfoItemBeEnabledDidFinish();
    }
    return kQvNoError;
}
