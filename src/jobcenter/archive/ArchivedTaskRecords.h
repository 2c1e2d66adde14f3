#pragma once
// An archive's Task.plist read as a stream: each task frame is packed as soon as it is read (see
// QvCompactFrame.h), so the file never lies in memory whole, neither as its text nor as one tree,
// and the reports make each frame again when they reach it.

#include "foundation/QvCompactFrame.h"
#include "foundation/QvError.h"
#include "foundation/QvPacket.h"
#include "jobcenter/archive/TaskRecords.h"

#include <memory>
#include <string>
#include <vector>

class ArchivedTaskRecords final : public TaskRecords
{
public:
    // The frames of the file, in its order; null with the code, logged with the reason: the
    // property-list handler's (137 cannot be opened, 14 not a property list whose top level is a
    // dictionary, 94 no memory), else the packet conversion's code of the first frame that cannot be
    // read (-6 a frame key holding a NUL byte). A file that fails anywhere gives no frames at all.
    static std::shared_ptr<const ArchivedTaskRecords> read(const std::string& path, QvError* error);

    uint32_t count() const override { return static_cast<uint32_t>(fFrames.size()); }
    // A frame made for the call (65 past the count).
    QvFrameRec* frameAt(uint32_t index, QvFrameOwner& made, QvError* error) const override;

private:
    ArchivedTaskRecords() = default;

    QvCompactFrameKeys fKeys;
    std::vector<std::string> fFrames; // packed
};
