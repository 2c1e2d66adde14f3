#pragma once
// The job packet as the interface sends it to JobCenter::createNewJob (its dictionary form: the job
// ID, the sources and the destinations), stored as a property-list file for the headless driver,
// and the user's answer to a naming-conflict question. Plain code (no GoogleTest).

#include "jobcenter/engine/JobTask.h"
#include "jobcenter/jobs/PathInfo.h"
#include "platform/QvPlistValue.h"
#include "support/RecordingShellServices.h"

#include <optional>
#include <string>

namespace mavrel::test {

// "kJobFrameType" with the job ID (none: the frame is left out), "kSourcesFrameType" and
// "kDestinationFrameType" with one path payload (type 9) per path, keyed by the path's key.
QvPlistValue MakeJobPacket(const std::optional<std::string>& jobID, const PathInfoList& sources,
                           const PathInfoList& destinations);
// The same for plain paths.
QvPlistValue MakeJobPacket(const std::string& jobID, const std::vector<std::string>& sources,
                           const std::vector<std::string>& destinations);

// A destination preset as the preset editor hands it over: its name, the offload folder pattern and
// one path payload per destination folder. The caller owns the packet (null when it cannot be made).
QvPacketRec* MakePresetPacket(const std::string& name, const std::string& pattern,
                              const std::vector<std::string>& folders);

// XML property list; false with a message.
bool WriteJobPacketFile(const std::string& path, const QvPlistValue& packet, std::string* message);
// None with a message when the file holds no dictionary.
QvPlistValue ReadJobPacketFile(const std::string& path, std::string* message);

// Answers every naming-conflict question with the action (0 rename this item, 1 rename all,
// 2 cancel the offload), handing the question back as the answer as the interface does.
RecordingShellServices::ConflictAnswerer AnswerConflictsWith(QvNamingConflictAction action);

} // namespace mavrel::test
