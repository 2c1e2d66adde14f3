// A page of form stacks for the form tests.

#include "FormTestPage.h"

#include "foundation/QvFileSystem.h"
#include "shell/ShellRegistry.h"
#include "ui/toolkit/forms/FormRegistrations.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"

#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

namespace mavrel::test {

// Wraps a string as a plist string value. These small builders let the tests write payload arrays
// inline as arguments to addStack and updateStack.
QvPlistValue Text(const std::string& text)
{
    return QvPlistValue::MakeString(text);
}

QvPlistValue Integer(int64_t value)
{
    return QvPlistValue::MakeInteger(value);
}

QvPlistValue Boolean(bool value)
{
    return QvPlistValue::MakeBoolean(value);
}

// Builds a plist array of string values in the order given. An empty vector gives an empty array,
// which the preset lists use for a preset with no paths.
QvPlistValue Strings(const std::vector<std::string>& texts)
{
    QvPlistValue array = QvPlistValue::MakeArray();
    for (const std::string& text : texts) {
        array.array()->append(Text(text));
    }
    return array;
}

QvPlistValue Array(const std::vector<QvPlistValue>& values)
{
    QvPlistValue array = QvPlistValue::MakeArray();
    for (const QvPlistValue& value : values) {
        array.array()->append(value);
    }
    return array;
}

// Sets "Key" and "DataType" first, then "Data" only when the given value is not none, then each
// extra pair in order. An extra pair named like a standard key therefore replaces it. A none value
// is how the list payload of a preset gets no "Data" at all.
QvPlistValue Payload(const std::string& key, int64_t dataType, const QvPlistValue& data,
                     const std::vector<std::pair<std::string, QvPlistValue>>& extra)
{
    QvPlistValue payload = QvPlistValue::MakeDictionary();
    payload.dictionary()->set("Key", Text(key));
    payload.dictionary()->set("DataType", QvPlistValue::MakeUnsignedInteger(static_cast<uint64_t>(dataType)));
    if (!data.isNone()) {
        payload.dictionary()->set("Data", data);
    }
    for (const auto& [name, value] : extra) {
        payload.dictionary()->set(name, value);
    }
    return payload;
}

// Every page registers the form factories with the shared registry when it is built, before any
// stack can be added to it.
FormPage::FormPage()
{
    QvRegisterFormFactories(QvShellRegistry::shared());
    resize(700, 900);
    // The layout is parented to the page, so every stack added later sits in one column, top to
    // bottom, in the order added.
    fColumn = new QVBoxLayout(this);
}

FormPage::~FormPage() = default;

InfoStack* FormPage::addStack(const std::string& frameType, const QvPlistValue& payloads, bool readOnly, QvError* error)
{
    // The delegate and the bridge are set before setup, so anything setup already asks for
    // (delegate answers, volume announcements) reaches this page's recording doubles.
    auto* stack = new InfoStack(this);
    stack->setStackDelegate(this);
    stack->infoSet()->setRequests(&fBridge);
    fColumn->addWidget(stack);
    const QvError code = stack->setup(std::string("InfoItemID"), frameType, payloads, readOnly,
                                      kInfoItemTemplateIdentifier.toStdString());
    if (error != nullptr) {
        *error = code;
    }
    // A failed stack is deleted, which also takes it out of the column. The caller gets null, and
    // the code too when it passed an error pointer.
    if (code != kQvNoError) {
        delete stack;
        return nullptr;
    }
    return stack;
}

InfoItem* FormPage::row(InfoStack* stack, int index)
{
    return stack->infoSet()->madeRowView(index);
}

// Records every call in order, duplicates included, so a test can check which frames were reported
// and how often. The answer is always true.
bool FormPage::modifiedFileSystemTypeStack(const std::string& frameKey)
{
    fModifiedFrames.push_back(frameKey);
    return true;
}

// Only counts the notices; every call reports success.
std::optional<QvError> FormPage::changesOccurredFor(const std::string&)
{
    ++fChanges;
    return kQvNoError;
}

std::optional<std::vector<QUrl>> FormPage::filterOffload(const std::vector<QUrl>& urls, const std::string&,
                                                         QvError* error)
{
    // With the switch off the answer is nullopt rather than a list.
    if (!fFiltersOffload) {
        return std::nullopt;
    }
    *error = kQvNoError;
    std::vector<QUrl> kept;
    // Each url is kept, in its original order, only when its local path is neither hidden nor a
    // symbolic link.
    for (const QUrl& url : urls) {
        const std::string path = url.toLocalFile().toStdString();
        QvError hiddenError = 0;
        if (!IsPathHidden(path, &hiddenError) && !IsSymbolicLink(path)) {
            kept.push_back(url);
        }
    }
    return kept;
}

std::optional<bool> FormPage::canInfoItemBeEnabled(InfoStack*, InfoSet*, InfoItem* item, QvError* error)
{
    *error = kQvNoError;
    // A row is refused when its raw name equals any refused key. With the list empty, every row
    // may be enabled.
    for (const std::string& key : fRefusedKeys) {
        if (item->rawName() == key) {
            return false;
        }
    }
    return true;
}

QMenu* RightClick(InfoSet* set, const QPoint& point)
{
    // The point is mapped from the set's coordinates into its content view, because the click goes
    // to that widget. The set's menu is read only after the click has been delivered.
    QTest::mouseClick(set->contentView(), Qt::RightButton, {}, set->contentView()->mapFrom(set, point));
    return set->menu();
}

} // namespace mavrel::test
