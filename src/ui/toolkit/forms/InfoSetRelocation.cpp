// Relocating a preset destination shown in red: the user picks the folder that now holds it.

#include "ui/toolkit/forms/InfoSet.h"

#include "shell/core/FrontEndUtilities.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/FormPathQuestion.h"
#include "ui/toolkit/forms/FormValueRules.h"
#include "ui/toolkit/forms/InfoItem.h"

// Acts only on a selected payload of DataType 14; any other type returns kQvNoError and changes
// nothing. The user must pick an existing folder. The first answer becomes Data, the type becomes
// 9, and Description is emptied.
QvError InfoSet::handleRelocatingPath()
{
    const int index = fSelectedRowIndex;
    if (index < 0) {
        return kQvFormNoSelectedRow;
    }
    if (index >= numberOfRows()) {
        return kQvFormIndexOutOfRange;
    }
    QvPlistValue payload = fInformation.array()->at(index);
    QvError error = kQvNoError;
    if (GetDataType(payload, &error) != std::optional<uint32_t>(14)) {
        return kQvNoError;
    }
    QvFormPathQuestion question;
    question.allowCreatingDirectories = false;
    const std::optional<std::vector<std::string>> answer = QvFormAskUserForPath(question);
    if (answer && !answer->empty()) {
        payload.dictionary()->set("Data", QvPlistValue::MakeString(QvNormalisedFormPath(answer->front())));
        payload.dictionary()->set("DataType", QvPlistValue::MakeInteger(9));
        payload.dictionary()->set("Description", QvPlistValue::MakeString(""));
        if (InfoItem* row = existingRowView(index)) {
            row->setPayload(QvPlistValue()); // take the relocated payload
        }
    }
    // The rows are redrawn even when the user cancels; path frames rebuild every row, while other
    // frames reload just this one.
    if (holdsRowsByKey()) {
        reloadInfoSetData();
        return kQvNoError;
    }
    rowView(index, nullptr);
    showRows();
    return kQvNoError;
}
