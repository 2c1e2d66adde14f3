// Gathering a form table: the rows' payloads back as an array without their UUIDs, under the rules
// of each kind of row.

#include "ui/toolkit/forms/InfoSet.h"

#include "shell/core/FrontEndUtilities.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSetUUIDs.h"

#include <unordered_set>

using InfoSetUUIDs::PayloadUUID;
using InfoSetUUIDs::SameUUID;

namespace {

const std::unordered_set<std::string> kExemptFrames = {kSourcesFrameType, kDestinationFrameType,
                                                       kPresetDestinationFrameType, kNamingConflictFrameType,
                                                       kNamingResolutionFrameType};

} // namespace

std::optional<QvPlistValue> InfoSet::gatherData()
{
    if (!fInformation.isArray()) {
        return std::nullopt;
    }
    QvPlistValue gathered = QvPlistValue::MakeArray();
    const bool exempt = fRawFrameType && kExemptFrames.count(*fRawFrameType) > 0;
    for (int index = 0; index < numberOfRows(); ++index) {
        QvError error = kQvNoError;
        const QvPlistValue& stored = fInformation.array()->at(index);
        // A path row is read from its payload, as its widget (which holds no edit) would read it: its
        // UUID is the payload's own, unless the payload's is no UUID.
        InfoItem::PayloadFacts facts;
        InfoItem* row = nullptr;
        if (holdsRowsByKey()) {
            (void)InfoItem::readPayload(stored, &facts); // the facts hold what it could read
            if (!facts.uuid && PayloadUUID(stored)) {
                return std::nullopt;
            }
        } else {
            row = madeRowView(index, &error);
            if (row == nullptr) {
                return std::nullopt;
            }
            facts.uuid = row->uuid();
            facts.dataType = row->dataType();
        }
        if (!stored.isDictionary()) {
            return std::nullopt;
        }
        if (row != nullptr && !SameUUID(facts.uuid, PayloadUUID(stored))) {
            return std::nullopt;
        }
        const uint32_t rowType = facts.dataType.value_or(0);
        QvPlistValue taken;
        const QvPlistValue writtenType = QvPlistValue::MakeInteger(rowType);
        if (exempt) {
            // A payload that already holds its DataType so is taken as it is (a drop's thousands of
            // paths are copied once, for the answer, not twice).
            if (const QvPlistValue* type = stored.dictionary()->find("DataType");
                type != nullptr && type->kind() == writtenType.kind() && *type == writtenType) {
                gathered.array()->append(stored);
                continue;
            }
            taken = stored.deepCopy();
        } else {
            const std::optional<uint32_t> storedType = GetDataType(stored, &error);
            if (row == nullptr || !storedType || !row->dataType() || *storedType != rowType) {
                return std::nullopt;
            }
            switch (rowType) {
            case 2:
            case 4:
            case 5:
            case 6:
            case 13:
            case 15:
                taken = row->payload().isDictionary() ? row->payload().deepCopy() : QvPlistValue();
                break;
            case 3:
                taken = stored.deepCopy();
                break;
            default:
                return std::nullopt; // paths (9, 14) and unknown kinds are never gathered here
            }
            if (taken.isNone()) {
                return std::nullopt;
            }
        }
        taken.dictionary()->set("DataType", writtenType);
        gathered.array()->append(taken);
    }
    fInformation = gathered;
    QvPlistValue result = gathered.deepCopy();
    for (size_t index = 0; index < result.array()->size(); ++index) {
        result.array()->at(index).dictionary()->remove(InfoItem::kUUIDKey);
    }
    return result;
}
