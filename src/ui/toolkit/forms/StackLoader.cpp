// Loading a form page's stacks from one packet.

#include "ui/toolkit/forms/StackLoader.h"

#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/InfoStack.h"

QvError StackLoader::loadInfoStacks(const QvPlistValue& packet, bool readOnly)
{
    // The table is read once per call; a page that answers none stops the load before any stack is
    // touched.
    const std::optional<std::vector<StackLoaderEntry>>& table = infoStackArray();
    if (!table) {
        return kQvFormNoStackTable;
    }
    for (const StackLoaderEntry& entry : *table) {
        if (entry.stack == nullptr) {
            return kQvFormNoStack;
        }
        if (entry.frameType.empty()) {
            return kQvFormNoFrameType;
        }
        if (entry.infoItemID.empty()) {
            return kQvFormNoRowIdentifier;
        }
        // The packet is looked up again for each entry. A packet that is no dictionary, or that
        // lacks the entry's frame type as a key, fails at that entry, after the stacks before it
        // were set up.
        const QvPlistDictionary* frames = packet.dictionary();
        const QvPlistValue* frame = frames != nullptr ? frames->find(entry.frameType) : nullptr;
        if (frame == nullptr) {
            return kQvFormIndexOutOfRange;
        }
        const QvError error =
            entry.stack->setup(entry.infoItemID, entry.frameType, *frame, readOnly, entry.templateName);
        if (error != kQvNoError) {
            return error;
        }
    }
    return kQvNoError;
}
