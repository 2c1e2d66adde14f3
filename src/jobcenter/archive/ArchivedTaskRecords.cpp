// Task.plist read frame by frame into packed frames.

#include "jobcenter/archive/ArchivedTaskRecords.h"

#include "foundation/QvPacketPlist.h"
#include "foundation/ShellServices.h"
#include "jobcenter/config/PlistHandler.h"

#include <limits>
#include <new>

namespace {

constexpr QvError kQvTaskRecordIndex = 65;

} // namespace

std::shared_ptr<const ArchivedTaskRecords> ArchivedTaskRecords::read(const std::string& path, QvError* error)
{
    std::shared_ptr<ArchivedTaskRecords> records(new (std::nothrow) ArchivedTaskRecords());
    if (!records) {
        QvErrorSet(error, kQvPlistHandlerNoMemory);
        return nullptr;
    }
    // As the whole file read into a packet: a frame that cannot be read fails the read only once
    // the file is known to be a property list, so the rest is still parsed, and nothing is kept.
    QvError frameCode = kQvNoError;
    std::string packed;
    const auto takeFrame = [&](std::string& key, QvPlistValue& value) {
        if (frameCode != kQvNoError)
            return true;
        QvError code = kQvNoError;
        QvFrameOwner frame;
        if (key.find('\0') != std::string::npos)
            code = kQvPacketPlistErrorText;
        else if (records->fFrames.size() == std::numeric_limits<uint32_t>::max())
            code = kQvPacketErrorSlots;
        else
            frame.reset(QvFrameCreate(value, key.c_str(), &code));
        packed.clear();
        if (frame)
            code = QvFramePack(frame.get(), records->fKeys, packed);
        if (!frame || code != kQvNoError) {
            frameCode = code != kQvNoError ? code : kQvPacketErrorFrame;
            records->fFrames.clear();
            return true;
        }
        records->fFrames.emplace_back(packed); // a copy of its own size
        return true;
    };
    std::string problem;
    PlistHandler reader;
    QvError code = kQvNoError;
    try {
        code = reader.readEntries(path.c_str(), takeFrame, &problem);
    } catch (const std::bad_alloc&) {
        code = kQvPlistHandlerNoMemory;
    }
    if (code == kQvNoError && frameCode != kQvNoError) {
        code = frameCode;
        problem = "a task frame that cannot be read";
    }
    if (code != kQvNoError) {
        QvLog("The task records '%s' cannot be read (%d): %s", path.c_str(), code,
              problem.empty() ? "the file cannot be opened" : problem.c_str());
        QvErrorSet(error, code);
        return nullptr;
    }
    records->fFrames.shrink_to_fit();
    QvErrorSet(error, kQvNoError);
    return records;
}

QvFrameRec* ArchivedTaskRecords::frameAt(uint32_t index, QvFrameOwner& made, QvError* error) const
{
    made.reset();
    if (index >= fFrames.size()) {
        QvErrorSet(error, kQvTaskRecordIndex);
        return nullptr;
    }
    made.reset(QvFrameUnpack(fFrames[index], fKeys, error));
    return made.get();
}
