// The tag text row of InfoItem: the offload-folder name with its tags.

#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"
#include "ui/toolkit/tagtext/QvTagTextSegments.h"

#include <QLabel>

// Binds a tag text view to a payload: setData splits the "Data" string into segments for the view,
// tagTextDidChange writes the view's joined value back on every change, and the suggestion methods
// filter the strings under "List" for the view's completion list. Loading makes the row the view's
// delegate before filling it.
QvError InfoItem::loadTagTextField()
{
    if (fTagTextField == nullptr) {
        return kQvFormNoTagView;
    }
    fTagTextField->show();
    fTagTextField->setDelegate(this);
    QvError error = kQvNoError;
    if (fName != nullptr && (error = setName()) != kQvNoError) {
        return error;
    }
    if ((error = setData()) != kQvNoError) {
        return error;
    }
    return fTagTextField->setup();
}

// A non-string "Data" fails before the view is cleared; otherwise old segments are removed first
// so a reload does not append.
QvError InfoItem::setData()
{
    const QvPlistValue data = fPayload.dictionary()->get("Data");
    if (!data.isString()) {
        return kQvValueMissing;
    }
    fTagTextField->clear();
    for (const QvTagTextSegment& segment : QvTagTextSplit(QString::fromStdString(*data.string()))) {
        fTagTextField->add(new QvTagTextField(segment.type, segment.text));
    }
    return kQvNoError;
}

void InfoItem::tagTextDidChange(QvTagTextView* view)
{
    if (QvPlistDictionary* payload = fPayload.dictionary()) {
        payload->set("Data", QvPlistValue::MakeString(view->value().toStdString()));
    }
}

QStringList InfoItem::tagList() const
{
    // A payload without a list of texts offers no suggestions.
    QStringList result;
    const QvPlistDictionary* payload = fPayload.dictionary();
    const QvPlistValue list = payload != nullptr ? payload->get("List") : QvPlistValue();
    if (!list.isArray()) {
        return result;
    }
    // A single non-string entry empties the whole list, not just that entry.
    for (size_t index = 0; index < list.array()->size(); ++index) {
        const QvPlistValue& entry = list.array()->at(index);
        if (!entry.isString()) {
            return {};
        }
        result << QString::fromStdString(*entry.string());
    }
    return result;
}

std::optional<QString> InfoItem::valueAt(int row, const QString& filter)
{
    if (row < 0) {
        return std::nullopt;
    }
    int match = 0;
    for (const QString& entry : tagList()) {
        // match counts only entries the filter accepts, so row indexes those: with matches at
        // entries 0 and 2, row 1 gives entry 2.
        if (QvTagTextMatches(entry, filter) && match++ == row) {
            return QvTagTextStrip(entry);
        }
    }
    return std::nullopt;
}

int InfoItem::numberOfChoices(const QString& filter)
{
    int count = 0;
    for (const QString& entry : tagList()) {
        count += QvTagTextMatches(entry, filter) ? 1 : 0;
    }
    return count;
}

void InfoItem::position(QvTagTextView* view)
{
    InfoStack* owner = stack();
    QWidget* page =
        owner != nullptr && owner->stackDelegate() != nullptr ? owner->stackDelegate()->stackDelegateView() : nullptr;
    const int entries = static_cast<int>(tagList().size());
    QRect frame;
    if (page != nullptr) {
        frame = QRect(page->mapFromGlobal(view->mapToGlobal(QPoint(0, 0))), view->size());
    }
    // Hanging under the view, at most one tag-view height per entry; the list fits its entries.
    const int height = frame.height();
    // A view 24 pixels high with 5 tags gets a 120-pixel list starting 24 below its top; with no
    // page the frame is empty and the list has no height.
    view->showSuggestionsIn(page, QRect(frame.x(), frame.y() + height, frame.width(), height * entries));
}
