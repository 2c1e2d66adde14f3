// The job center's entry points: creating jobs from packets, look-ups, the packets it hands out,
// the order of the job list, cancel and delete, and the power inhibition.

#include "foundation/QvError.h"
#include "foundation/QvPacket.h"
#include "foundation/QvString.h"
#include "jobcenter/common/FailureTexts.h"
#include "jobcenter/common/JobPacketBuilder.h"
#include "jobcenter/jobs/JobCenter.h"
#include "jobcenter/support/JobCenterRig.h"
#include "jobcenter/support/JobPackets.h"
#include "jobcenter/support/SlowClipTask.h"
#include "support/PacketOwner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace mavrel::test {
namespace {

// Lists each frame's key in index order, so a test can compare a packet's whole layout with one
// vector. A packet with no frames gives an empty list.
std::vector<std::string> FrameKeys(QvPacketRec* packet)
{
    std::vector<std::string> keys;
    // Indexes run from 0 to one below the count, so each frame is read once and the returned frame
    // is used without a null check.
    for (uint32_t index = 0; index < QvPacketGetCount(packet); ++index)
        keys.emplace_back(QvPacketGetFrameAtIndex(packet, index, nullptr)->fKey);
    return keys;
}

// Lists the payload keys of one frame in order. The frame is looked up by key and used without a
// check, so callers pass only frame keys the packet holds.
std::vector<std::string> PayloadKeys(QvPacketRec* packet, const char* frameKey)
{
    std::vector<std::string> keys;
    QvFrameRec* frame = QvPacketGetFrameForKey(packet, frameKey, nullptr);
    for (uint32_t index = 0; index < QvFrameGetCount(frame); ++index)
        keys.emplace_back(QvFrameGetPayloadAtIndex(frame, index, nullptr)->fKey);
    return keys;
}

// Takes the first list by value so that copy can be extended and returned. The expected key lists
// below are built this way from shared pieces such as taskHead and taskSizes.
std::vector<std::string> Concatenated(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Each test gets a fresh rig, so jobs, logged lines, shell calls and power counters from one test
// never reach the next.
class JobCenterTest : public ::testing::Test
{
protected:
    JobCenterRig rig;
};

// Each malformed packet must be refused with its own code, leave the UUID output empty and add no
// job.
TEST_F(JobCenterTest, RefusedPacketsLeaveNoJob)
{
    const std::string card = rig.makeCard("CARD", {{"a.bin", 10}});
    const std::string destination = rig.makeFolder("SSD");
    // An accepted packet that every edited case starts from, so each case differs from a good
    // packet in one point only.
    const QvPlistValue good = MakeJobPacket("Card A", {card}, {destination});
    // Deep-copies the good packet before the change, so one case's edit never leaks into the next
    // case or into the good packet.
    const auto edited = [&](const std::function<void(QvPlistDictionary&)>& change) {
        QvPlistValue packet = good.deepCopy();
        change(*packet.dictionary());
        return packet;
    };
    // Reaches the first payload dictionary of the named frame, since a frame is held as an array
    // of payload dictionaries. For example, payload("kSourcesFrameType", remove "Data") drops the
    // data of the first source.
    const auto payload = [&](const char* frame, const std::function<void(QvPlistDictionary&)>& change) {
        return edited(
            [&](QvPlistDictionary& dictionary) { change(*dictionary.find(frame)->array()->at(0).dictionary()); });
    };
    // 201 bytes, one more than the 200-byte ID that JobIDsAreUniqueAndKeptAsTyped accepts, so the
    // two tests pin the limit from both sides.
    const std::string longID(201, 'x');
    struct Case
    {
        const char* name;
        QvPlistValue packet;
        QvError code;
    };
    // The code is the exact error createNewJob must return. The empty job frame, the empty ID and
    // the 201-byte ID share one code.
    const Case cases[] = {
        {"not a dictionary", QvPlistValue::MakeArray(), 26},
        {"no job frame", edited([](QvPlistDictionary& d) { d.remove("kJobFrameType"); }), 35},
        {"empty job frame", edited([](QvPlistDictionary& d) { d.set("kJobFrameType", QvPlistValue::MakeArray()); }),
         2901},
        {"empty job ID", MakeJobPacket("", {card}, {destination}), 2901},
        {"job ID of 201 bytes", MakeJobPacket(longID, {card}, {destination}), 2901},
        {"job payload not a dictionary", edited([](QvPlistDictionary& d) {
             // The job frame becomes an array whose only payload is a plain string instead of a
             // payload dictionary.
             QvPlistValue frame = QvPlistValue::MakeArray();
             frame.array()->append(QvPlistValue::MakeString("Card A"));
             d.set("kJobFrameType", frame);
         }),
         26},
        {"job payload without data", payload("kJobFrameType", [](QvPlistDictionary& p) { p.remove("Data"); }), 51},
        {"job payload of another key",
         payload("kJobFrameType", [](QvPlistDictionary& p) { p.set("Key", QvPlistValue::MakeString("kNotesKey")); }),
         54},
        {"no sources frame", edited([](QvPlistDictionary& d) { d.remove("kSourcesFrameType"); }), 67},
        {"no destinations frame", edited([](QvPlistDictionary& d) { d.remove("kDestinationFrameType"); }), 67},
        {"source without data type", payload("kSourcesFrameType", [](QvPlistDictionary& p) { p.remove("DataType"); }),
         99},
        {"source of text type",
         payload("kSourcesFrameType", [](QvPlistDictionary& p) { p.set("DataType", QvPlistValue::MakeInteger(2)); }),
         50},
        {"source without data", payload("kSourcesFrameType", [](QvPlistDictionary& p) { p.remove("Data"); }), 75},
        {"source without key", payload("kSourcesFrameType", [](QvPlistDictionary& p) { p.remove("Key"); }), 13},
        {"unknown preset",
         payload("kDestinationFrameType",
                 [](QvPlistDictionary& p) {
                     // A key that no preset in the rig's template has, so the destination frame
                     // names a preset that cannot be found.
                     p.set("Key", QvPlistValue::MakeString("6F1B2C3D-0000-4000-8000-000000000000"));
                 }),
         220},
        {"no destinations", MakeJobPacket("Card A", {card}, {}), 6},
        {"no sources", MakeJobPacket("Card A", {}, {destination}), 5},
        {"missing destination", MakeJobPacket("Card A", {card}, {rig.path("gone")}), 250},
    };
    // All cases run against the same center, so each one also checks that earlier refusals left
    // nothing behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string uuid;
        // The UUID string starts empty and must stay empty when the packet is refused.
        EXPECT_EQ(rig.center().createNewJob(c.packet, &uuid), c.code);
        EXPECT_TRUE(uuid.empty());
        // The count is checked after every case, so a refused packet that still added a job fails
        // under that case's trace.
        EXPECT_EQ(rig.center().getNumberOfJobs(), 0u);
    }
    // No refused packet may make the center tell the shell that a job finished.
    EXPECT_TRUE(rig.shell().callsTo("NotifyJobFinishedWith").empty());
}

// A job ID holding anything the reports write as a code would shape or turn the lines of the
// reports and the log, stand raw in the report folder's name, or pass for a folder or a code:
// refused, with its code and a log line that shows the ID with those parts as codes and names the
// first of them and what it is. Plain text of any script is taken.
TEST_F(JobCenterTest, AJobIDThatIsNoPlainTextIsRefused)
{
    const std::string card = rig.makeCard("CARD", {{"a.bin", 10}});
    const std::string destination = rig.makeFolder("SSD");
    // id is what the caller types. logged is how the log shows it, with each refused part written
    // as a ⟨U+…⟩ or ⟨0x…⟩ code. why is the first such part followed by what it is.
    struct Refused
    {
        std::string id;
        std::string logged;
        std::string why;
    };
    // The shared reason endings begin with a comma, because each one follows the code in the log
    // line.
    const std::string lineBreak = ", a line break";
    const std::string control = ", a control character";
    const std::string direction = ", a direction mark";
    const std::string invisible = ", a character that draws nothing";
    const std::string noCharacter =
        ", a code point with no character of its own (private use, unassigned or a noncharacter)";
    const std::string byte = ", a byte that is not UTF-8 text";
    // Builds the reason for a visible look-alike, naming the plain character it passes for.
    const auto asAscii = [](const std::string& twin) {
        return ", which looks like \"" + twin + "\" but is another character, so the reports write it as its code";
    };
    // Valid code points are logged as ⟨U+…⟩, and bytes that are not UTF-8 are logged one ⟨0x…⟩ per
    // byte. For example, "Day\xED\xA0\x80" is logged with three byte codes, but the reason names
    // only the first of them, 0xED.
    const Refused ids[] = {
        {"Day 1\nStatus: Verified", "Day 1⟨U+000A⟩Status: Verified", "⟨U+000A⟩" + lineBreak},
        {"Day\r1", "Day⟨U+000D⟩1", "⟨U+000D⟩" + lineBreak},
        {"Day\t1", "Day⟨U+0009⟩1", "⟨U+0009⟩, a TAB"},
        {"Day\x1B[2J", "Day⟨U+001B⟩[2J", "⟨U+001B⟩" + control},
        {"Day\x7F", "Day⟨U+007F⟩", "⟨U+007F⟩" + control},
        {"Day\xC2\x85", "Day⟨U+0085⟩", "⟨U+0085⟩" + lineBreak},
        {"Day 1\u2028Status: Verified", "Day 1⟨U+2028⟩Status: Verified", "⟨U+2028⟩" + lineBreak},
        {"Day\u20291", "Day⟨U+2029⟩1", "⟨U+2029⟩" + lineBreak},
        {"Day\u202Egpj.exe", "Day⟨U+202E⟩gpj.exe", "⟨U+202E⟩" + direction},
        {"Day\u20661\u2069", "Day⟨U+2066⟩1⟨U+2069⟩", "⟨U+2066⟩" + direction},
        {"Day\u200B1", "Day⟨U+200B⟩1", "⟨U+200B⟩" + invisible},
        {"Day\uFEFF1", "Day⟨U+FEFF⟩1", "⟨U+FEFF⟩" + invisible},
        {"Day\xEF\xBF\xBE", "Day⟨U+FFFE⟩", "⟨U+FFFE⟩" + noCharacter},
        {"Day\xF0\x9F\xBF\xBF", "Day⟨U+1FFFF⟩", "⟨U+1FFFF⟩" + noCharacter},
        {"Day\uFDD0", "Day⟨U+FDD0⟩", "⟨U+FDD0⟩" + noCharacter},
        {"Caf\xE9", "Caf⟨0xE9⟩", "⟨0xE9⟩" + byte},
        {"Day\xED\xA0\x80", "Day⟨0xED⟩⟨0xA0⟩⟨0x80⟩", "⟨0xED⟩" + byte},
        // Visible ones, told for what they are.
        {"Day 1\u22152", "Day 1⟨U+2215⟩2", "⟨U+2215⟩" + asAscii("/")},
        {"Director\u2019s Cut", "Director⟨U+2019⟩s Cut", "⟨U+2019⟩" + asAscii("'")},
        {"Day 1\u2010A", "Day 1⟨U+2010⟩A", "⟨U+2010⟩" + asAscii("-")},
        {"Day \u23291", "Day ⟨U+2329⟩1",
         "⟨U+2329⟩, a look-alike of a character the reports show folders or codes with (\"/\", \"⟨\", \"⟩\")"},
        {"Day \u27E81", "Day ⟨U+27E8⟩1", "⟨U+27E8⟩, the bracket that starts a code in the reports"},
        {"Day\u00A01", "Day⟨U+00A0⟩1", "⟨U+00A0⟩, a character that looks like a space"},
        {"\u0301Day", "⟨U+0301⟩Day", "⟨U+0301⟩, a mark with no letter to stand on"},
    };
    // Every ID goes out with a valid card and destination, so the ID alone can cause the refusal.
    for (const Refused& refused : ids) {
        SCOPED_TRACE(refused.logged);
        std::string uuid;
        // Every one of these IDs gets the same code, whatever part of it is refused.
        EXPECT_EQ(rig.center().createNewJob(MakeJobPacket(refused.id, {card}, {destination}), &uuid), 2909);
        EXPECT_TRUE(uuid.empty());
        EXPECT_EQ(rig.center().getNumberOfJobs(), 0u);
        // The rig keeps logged lines across cases, so the search covers the whole log, not just
        // the line this case added.
        const std::vector<std::string> lines = rig.shell().loggedTexts();
        const std::string line = "A job with the ID '" + refused.logged + "' was refused: the ID holds " + refused.why;
        // On failure, the expected line is printed next to the last logged line so the two can be
        // compared.
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << lines.back();
    }
    // Code 2909 must have a description, so the refusal never reaches the user as an empty
    // message.
    EXPECT_NE(QvErrorGetDescription(2909), "");
}

TEST_F(JobCenterTest, JobIDsAreUniqueAndKeptAsTyped)
{
    const std::string card = rig.makeCard("CARD", {{"a.bin", 10}});
    const std::string destination = rig.makeFolder("SSD");
    // 200 bytes: the longest ID that is taken, one byte under the refused 201-byte ID.
    const std::string longest(200, 'y');
    // Each pair is the requested ID and the ID the job ends with. "Card A" three times gives "Card
    // A", "Card A (1)" and "Card A (2)". A slash, a colon and ".." are kept as typed.
    const std::vector<std::pair<std::string, std::string>> requested = {
        {"Card A", "Card A"}, {"Card A", "Card A (1)"}, {"Card A", "Card A (2)"}, {"Day 1/A:B", "Day 1/A:B"},
        {"..", ".."},         {longest, longest},
    };
    std::vector<std::string> uuids;
    // All six jobs are created before any wait, so each repeated "Card A" clashes with jobs still
    // in the list.
    for (const auto& [id, expected] : requested) {
        std::string uuid;
        ASSERT_EQ(rig.createJob(id, {card}, {destination}, &uuid), 0) << id;
        uuids.push_back(uuid);
    }
    // Each job is awaited in turn and must end Finished, so a kept ID such as "Day 1/A:B" or ".."
    // must also survive the copy.
    for (size_t index = 0; index < uuids.size(); ++index) {
        ASSERT_TRUE(rig.waitForEnd(uuids[index]));
        const JobRef job = rig.center().getJobWith(uuids[index].c_str(), nullptr);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->jobID(), requested[index].second);
        EXPECT_EQ(job->statusCode(), kQvStatusFinished) << job->jobID();
    }
}

TEST_F(JobCenterTest, LookUpsOfUnknownJobsAndIndexes)
{
    // Two files give the job two tasks, so getTaskAt can be probed both at the last index and one
    // past it.
    const std::string card = rig.makeCard("CARD", {{"a.bin", 10}, {"b.bin", 20}});
    std::string uuid;
    ASSERT_EQ(rig.createJob("Card A", {card}, {rig.makeFolder("SSD")}, &uuid), 0);
    // Waiting for the end means the look-ups run against a job that no longer changes.
    ASSERT_TRUE(rig.waitForEnd(uuid));

    // No job in this rig has this UUID. Every entry point keyed by UUID reports 41 for it and
    // returns false, null or zero.
    const char* unknown = "00000000-0000-4000-8000-000000000000";
    QvError code = 0;
    EXPECT_FALSE(rig.center().getJobWith(unknown, &code));
    EXPECT_EQ(code, 41);
    EXPECT_EQ(rig.center().cancelJobWithUUID(unknown), 41);
    EXPECT_EQ(rig.center().deleteJobWith(unknown), 41);
    EXPECT_EQ(rig.center().getAllJobData(unknown, &code), nullptr);
    EXPECT_EQ(code, 41);
    EXPECT_EQ(rig.center().taskCountForJob(unknown, &code), 0u);
    EXPECT_EQ(code, 41);
    EXPECT_FALSE(rig.center().isJobActive(unknown, &code));
    EXPECT_EQ(code, 41);

    // An index equal to the job count is one past the last job and is refused with 2049.
    const uint32_t jobs = rig.center().getNumberOfJobs();
    EXPECT_EQ(rig.center().getMinimalJobDataForJobAt(jobs, &code), nullptr);
    EXPECT_EQ(code, 2049);
    // One task per file: two.
    const uint32_t tasks = rig.center().taskCountForJob(uuid.c_str(), &code);
    EXPECT_EQ(tasks, 2u);
    // tasks (2) is one past the last index, which gives 65. Below, tasks - 1 (1) is the last task
    // and yields a packet.
    EXPECT_EQ(rig.center().getTaskAt(tasks, uuid.c_str(), &code), nullptr);
    EXPECT_EQ(code, 65);
    // The owner takes the returned packet and destroys it at scope end.
    PacketOwner last(rig.center().getTaskAt(tasks - 1, uuid.c_str(), &code));
    EXPECT_TRUE(last);
}

TEST_F(JobCenterTest, PacketsCarryTheirKeysInOrder)
{
    // The clip's work is let go at once; its task row carries the clip's own frame.
    ScopedSlowClipFormat clips;
    // Letting the slow clip format's work through at once keeps the job from stalling on the clip.
    clips.release();
    // The fake clip extension makes this file a clip, so its task record also carries
    // kMetadataFilenameKey.
    const std::string clipName = std::string("A001C001.") + kFakeClipExtension;
    const std::string card = rig.makeCard("CARD", {{"a.bin", 1000}, {clipName, 4096}});
    const std::string ssd = rig.makeFolder("SSD");
    QvError code = 0;
    // The template's own frame keys are expected both after the form's three job frames and after
    // the record's frames.
    PacketOwner form(rig.center().getNewJobTemplate(&code));
    ASSERT_TRUE(form) << code;
    PacketOwner templatePacket(rig.center().templateHandler()->packet(&code));
    ASSERT_TRUE(templatePacket);
    const std::vector<std::string> templateFrames = FrameKeys(templatePacket.get());

    // The task records are read as the copy starts (every task made, none started) and once finished.
    const auto indexOf = [](const JobRef& job, const std::string& name) {
        for (size_t index = 0; index < job->taskArrayCount(); ++index) {
            PacketOwner one(job->getTaskInfoAtIndex(index, nullptr));
            const void* source =
                QvPacketGetPayloadDataForKeyPath(one.get(), "kTaskFrameType", "kSourcePathKey", nullptr);
            // The leading "/" keeps "a.bin" from matching a longer file name that merely ends in
            // those letters.
            if (source != nullptr && std::string(static_cast<const char*>(source)).ends_with("/" + name))
                return index;
        }
        return size_t(0);
    };
    size_t plainIndex = 0;
    size_t clipIndex = 0;
    PacketOwner unstarted;
    // At Copying every task has been made and none has started, so the indexes and the
    // not-yet-copied record of a.bin are taken then.
    rig.onStatus([&](const JobRef& job, QvStatus status) {
        if (status != kQvStatusCopying)
            return;
        plainIndex = indexOf(job, "a.bin");
        clipIndex = indexOf(job, clipName);
        // reset takes ownership of the record and drops any earlier one.
        unstarted.reset(job->getTaskInfoAtIndex(plainIndex, nullptr));
    });
    std::string uuid;
    ASSERT_EQ(rig.createJob("Card A", {card}, {ssd}, &uuid), 0);
    ASSERT_TRUE(rig.waitForEnd(uuid));
    // Index 0 is this job's row, because it is the only job in the rig.
    PacketOwner row(rig.center().getMinimalJobDataForJobAt(0, &code));
    PacketOwner record(rig.center().getAllJobData(uuid.c_str(), &code));
    // Read after the end, these are the finished task records, compared below with the record
    // taken at Copying.
    PacketOwner task(rig.center().getTaskAt(plainIndex, uuid.c_str(), &code));
    PacketOwner clipTask(rig.center().getTaskAt(clipIndex, uuid.c_str(), &code));
    ASSERT_TRUE(row && record && task && clipTask && unstarted);
    ASSERT_NE(plainIndex, clipIndex);

    // The six byte counters, in the order the row lists them.
    const std::vector<std::string> bytes = {"kBytesReadKey",    "kBytesToReadKey",   "kBytesWrittenKey",
                                            "kBytesToWriteKey", "kBytesVerifiedKey", "kBytesToVerifyKey"};
    const std::vector<std::string> stamps = {"kJobCreationDateKey", "kJobStartDateKey", "kJobEndDateKey",
                                             "kTimeRemainingKey"};
    // Keys that every task record begins with, copied or not.
    const std::vector<std::string> taskHead = {"kSourcePathKey",    "kJobTaskDestinationListKey", "kBasePathKey",
                                               "kUUIDKey",          "kBytesWrittenKey",           "kBytesToWriteKey",
                                               "kBytesVerifiedKey", "kBytesToVerifyKey",          "kSubTaskStateKey"};
    const std::vector<std::string> taskSizes = {"kJobTaskDestinationChecksumKey",
                                                "kChecksumTypeKey",
                                                "kSourceFileSizeKey",
                                                "kJobTaskDestinationFileSizeKey",
                                                "kJobTaskDestinationStateKey",
                                                "kJobTaskDestinationErrorCodeKey"};
    // A finished task adds the source checksum after the head and the copy, verify and hash times
    // plus the error code after the sizes. An unstarted task lacks the checksum and the times.
    const std::vector<std::string> finishedTask =
        Concatenated(Concatenated(Concatenated(taskHead, {"kSourceChecksumKey"}), taskSizes),
                     {"kCopyStartTimeKey", "kCopyEndTimeKey", "kVerifyStartTimeKey", "kVerifyEndTimeKey",
                      "kHashDateKey", "kErrorCodeKey"});
    struct Case
    {
        const char* name;
        QvPacketRec* packet;
        const char* frame; // null: the packet's frame keys
        std::vector<std::string> keys;
    };
    // Exact ordered lists are compared, so any added, dropped or moved key fails its case.
    const Case cases[] = {
        {"form", form.get(), nullptr,
         Concatenated({"kJobFrameType", "kSourcesFrameType", "kDestinationFrameType"}, templateFrames)},
        {"form job", form.get(), "kJobFrameType", {"kJobIDKey"}},
        {"form sources", form.get(), "kSourcesFrameType", {"kDefaultFileSystemKey"}},
        {"form destinations", form.get(), "kDestinationFrameType", {"kDefaultFileSystemKey"}},
        {"row",
         row.get(),
         nullptr,
         {"kJobIDFrameType", "kUUIDFrameType", "kStatusCodeFrameType", "kJobTimeStampFrameType",
          "kBytesHandleFrameType", "kErrorCodeFrameType"}},
        {"row job ID", row.get(), "kJobIDFrameType", {"kJobIDKey"}},
        {"row UUID", row.get(), "kUUIDFrameType", {"kUUIDKey"}},
        {"row status", row.get(), "kStatusCodeFrameType", {"kStatusCodeKey"}},
        {"row error", row.get(), "kErrorCodeFrameType", {"kErrorCodeKey"}},
        {"row bytes", row.get(), "kBytesHandleFrameType", bytes},
        {"row stamps", row.get(), "kJobTimeStampFrameType", stamps},
        {"record", record.get(), nullptr,
         Concatenated({"kJobIDFrameType", "kStatusCodeFrameType", "kErrorCodeFrameType", "kUUIDFrameType",
                       "kJobFrameType", "kSourcesFrameType", "kDestinationFrameType", "kOffloadInformationFrameType",
                       "kJobTimeStampFrameType", "kOffloadPathsFrameType"},
                      templateFrames)},
        {"record job", record.get(), "kJobFrameType", {"kJobIDKey"}},
        {"record sources", record.get(), "kSourcesFrameType", {"kDefaultFileSystemKey"}},
        {"record destinations", record.get(), "kDestinationFrameType", {"kDefaultFileSystemKey"}},
        {"record stamps", record.get(), "kJobTimeStampFrameType", stamps},
        {"record sizes",
         record.get(),
         "kOffloadInformationFrameType",
         {"kOverallSourceOffloadSizeKey", "kFileCountKey"}},
        {"record offload paths", record.get(), "kOffloadPathsFrameType", {"kDefaultFileSystemKey"}},
        {"task", task.get(), "kTaskFrameType", finishedTask},
        {"clip task", clipTask.get(), "kTaskFrameType", Concatenated(finishedTask, {"kMetadataFilenameKey"})},
        {"task not started", unstarted.get(), "kTaskFrameType",
         Concatenated(Concatenated(taskHead, taskSizes), {"kErrorCodeKey"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With no frame named, the packet's frame keys are compared; otherwise the payload keys of
        // that frame.
        EXPECT_EQ(c.frame == nullptr ? FrameKeys(c.packet) : PayloadKeys(c.packet, c.frame), c.keys);
    }

    // The payload types the interface decodes by.
    struct Typed
    {
        QvPacketRec* packet;
        const char* frame;
        const char* key;
        QvDataType type;
    };
    // A wrong data type here would make the interface decode the payload's data as the wrong kind.
    const Typed typed[] = {
        {form.get(), "kJobFrameType", "kJobIDKey", kQvDataTypeString},
        {form.get(), "kSourcesFrameType", kDefaultFileSystemKey, kQvDataTypePath},
        {form.get(), "kDestinationFrameType", kDefaultFileSystemKey, kQvDataTypePath},
        {row.get(), "kStatusCodeFrameType", "kStatusCodeKey", kQvDataTypeInteger},
        {row.get(), "kErrorCodeFrameType", "kErrorCodeKey", kQvDataTypeInteger},
        {row.get(), "kJobTimeStampFrameType", "kJobEndDateKey", kQvDataTypeString},
        {record.get(), "kDestinationFrameType", kDefaultFileSystemKey, kQvDataTypePath},
        {record.get(), "kOffloadInformationFrameType", "kOverallSourceOffloadSizeKey", kQvDataTypeLongLong},
        {record.get(), "kOffloadInformationFrameType", "kFileCountKey", kQvDataTypeLongLong},
        {record.get(), "kOffloadPathsFrameType", kDefaultFileSystemKey, kQvDataTypePath},
        {task.get(), "kTaskFrameType", "kJobTaskDestinationListKey", kQvDataTypeChoice},
        {task.get(), "kTaskFrameType", "kBytesToVerifyKey", kQvDataTypeULongLong},
        {task.get(), "kTaskFrameType", "kSubTaskStateKey", kQvDataTypeInteger},
        {task.get(), "kTaskFrameType", "kSourceChecksumKey", kQvDataTypeString},
        {task.get(), "kTaskFrameType", "kSourceFileSizeKey", kQvDataTypeULongLong},
        {task.get(), "kTaskFrameType", "kJobTaskDestinationFileSizeKey", kQvDataTypeChoice},
        {task.get(), "kTaskFrameType", "kHashDateKey", kQvDataTypeString},
    };
    for (const Typed& t : typed) {
        QvFrameRec* frame = QvPacketGetFrameForKey(t.packet, t.frame, nullptr);
        QvPayloadRec* payload = QvFrameGetPayloadForKey(frame, t.key, nullptr);
        // ASSERT stops at the first missing payload, since its data type is read on the next line.
        ASSERT_NE(payload, nullptr) << t.frame << " " << t.key;
        EXPECT_EQ(payload->fDataType, t.type) << t.frame << " " << t.key;
    }
    // The job ID field tells the interface what to ask for, in the form and in the record alike.
    for (QvPacketRec* packet : {form.get(), record.get()})
        EXPECT_EQ(
            QvFrameGetPayloadForKey(QvPacketGetFrameForKey(packet, "kJobFrameType", nullptr), "kJobIDKey", nullptr)
                ->fDescription,
            "kEnterJobID");
    // A task not yet copied has an empty checksum text for each destination.
    QvFrameRec* frame = QvPacketGetFrameForKey(unstarted.get(), "kTaskFrameType", nullptr);
    // The record of the task not yet copied: each destination's checksum entry exists but holds
    // empty text.
    QvListRec* checksums =
        QvPayloadGetList(QvFrameGetPayloadForKey(frame, "kJobTaskDestinationChecksumKey", nullptr), nullptr);
    // The job has one destination, so the list has one entry.
    ASSERT_EQ(QvListGetSize(checksums), 1u);
    EXPECT_STREQ(static_cast<const char*>(QvListGetDataAtIndex(checksums, 0, nullptr)), "");
}

// A sources packet as the bridge sends it: one frame of path payloads (a null path: no data).
PacketOwner SourcesPacket(const std::vector<const char*>& paths, size_t frames = 1)
{
    PacketOwner packet(QvPacketCreate(1u, nullptr));
    // Frame keys get the index appended, for example "kSourcesFrameType0" and "kSourcesFrameType1"
    // when frames is 2. This lets the tests send zero, one or two frames.
    for (size_t index = 0; index < frames; ++index) {
        JobFrameBuilder frame(("kSourcesFrameType" + std::to_string(index)).c_str());
        for (const char* path : paths) {
            // A present path becomes a path-typed text payload under the default file system key.
            if (path != nullptr) {
                frame.addText(kDefaultFileSystemKey, path, kQvDataTypePath);
                continue;
            }
            // A null path gives a path-typed payload that has the key but no data.
            QvPayloadRec* empty = QvPayloadCreate(kQvDataTypePath, nullptr);
            QvPayloadSetKey(empty, kDefaultFileSystemKey);
            frame.addPayload(empty);
        }
        // A failed append shows up in the test that built the packet.
        EXPECT_EQ(frame.appendTo(packet.get()), 0);
    }
    return packet;
}

// Returns UINT64_MAX when the size payload is missing, so an absent figure fails the comparison
// instead of being read through a null pointer.
uint64_t OffloadSize(QvPacketRec* packet)
{
    const void* data = QvPacketGetPayloadDataForKeyPath(packet, "kOffloadInformationFrameType",
                                                        "kOverallSourceOffloadSizeKey", nullptr);
    return data != nullptr ? *static_cast<const uint64_t*>(data) : UINT64_MAX;
}

TEST_F(JobCenterTest, PendingSizeCountsOnlyForTheSourcesItWasMadeFor)
{
    // Card A holds 1000 + 24 = 1024 bytes in two files, one of them in a subfolder, so the count
    // must reach files below the top level.
    const std::string cardA = rig.makeCard("A", {{"a.bin", 1000}, {"sub/b.bin", 24}});
    // A second job with 70 bytes shows that each job's size comes only from its own sources.
    const std::string cardB = rig.makeCard("B", {{"c.bin", 70}});
    QvError code = 0;
    // The caller keeps the packet it hands in (the owner destroys it once, at scope end).
    PacketOwner sources = SourcesPacket({cardA.c_str()});
    // Figures for card A alone: 1024 bytes in 2 files.
    PacketOwner figures(rig.center().getTotalOffloadSizeAndOffloadCountForSources(sources.get(), &code));
    ASSERT_TRUE(figures) << code;
    EXPECT_EQ(OffloadSize(figures.get()), 1024u);
    EXPECT_EQ(*static_cast<const uint64_t*>(QvPacketGetPayloadDataForKeyPath(
                  figures.get(), "kOffloadInformationFrameType", "kFileCountKey", nullptr)),
              2u);

    const std::string ssd = rig.makeFolder("SSD");
    std::string uuidA;
    std::string uuidB;
    // Both jobs exist before either is awaited, and each reports only its own card: 1024 and 70,
    // not their sum of 1094.
    ASSERT_EQ(rig.createJob("A", {cardA}, {ssd}, &uuidA), 0);
    ASSERT_EQ(rig.createJob("B", {cardB}, {ssd}, &uuidB), 0);
    EXPECT_EQ(rig.center().getJobWith(uuidA.c_str(), nullptr)->offloadSize(), 1024u);
    EXPECT_EQ(rig.center().getJobWith(uuidB.c_str(), nullptr)->offloadSize(), 70u);
    ASSERT_TRUE(rig.waitForEnd(uuidA));
    ASSERT_TRUE(rig.waitForEnd(uuidB));

    struct Case
    {
        const char* name;
        PacketOwner packet;
        QvError code;
    };
    // Each malformed sources packet gives null figures and its code. Two frames and no frame share
    // one code.
    Case cases[] = {
        {"two frames", SourcesPacket({cardA.c_str()}, 2), 58},
        {"no frame", SourcesPacket({}, 0), 58},
        {"no paths", SourcesPacket({}), 97},
        {"a path without data", SourcesPacket({cardA.c_str(), nullptr}), 51},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same code variable is overwritten by every call, so each case checks only its own
        // code.
        EXPECT_EQ(rig.center().getTotalOffloadSizeAndOffloadCountForSources(c.packet.get(), &code), nullptr);
        EXPECT_EQ(code, c.code);
    }
}

TEST_F(JobCenterTest, CancelledJobShowsOnlyItsIdentityToTheInterface)
{
    const std::string card = rig.makeCard("CARD", {{"a.bin", 10}});
    // The job cancels itself as soon as it reports Preparing, before anything is copied.
    rig.onStatus([](const JobRef& job, QvStatus status) {
        if (status == kQvStatusPreparing)
            job->cancelJob();
    });
    std::string uuid;
    ASSERT_EQ(rig.createJob("Card A", {card}, {rig.makeFolder("SSD")}, &uuid), 0);
    ASSERT_TRUE(rig.waitForEnd(uuid));
    QvError code = 0;
    // The record of a cancelled job still comes back.
    PacketOwner record(rig.center().getAllJobData(uuid.c_str(), &code));
    ASSERT_TRUE(record) << code;
    // Its identity, and what the cancel left (here, nothing: it never reached its destinations).
    EXPECT_EQ(FrameKeys(record.get()),
              (std::vector<std::string>{"kJobIDFrameType", "kStatusCodeFrameType", "kErrorCodeFrameType",
                                        "kUUIDFrameType", kJobResultFrameType}));
    // The result line is compared with the localized text for a cancel before copying, not with
    // fixed English.
    const void* line = QvPacketGetPayloadDataForKeyPath(record.get(), kJobResultFrameType, kJobResultLineKey, nullptr);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(line)),
              QvStringGetLocalizeNSString("kResultCancelledBeforeCopying"));
}

TEST_F(JobCenterTest, CancelOfAnEndedJobChangesNothingAndDeleteWaitsForTheEnd)
{
    const std::string card = rig.makeCard("CARD", {{"a.bin", 10}});
    // The gate holds the job at Preparing until it is opened, so the delete below meets a job that
    // is still running.
    Gate gate;
    rig.onStatus([&](const JobRef&, QvStatus status) {
        if (status == kQvStatusPreparing)
            gate.wait();
    });
    std::string uuid;
    ASSERT_EQ(rig.createJob("Card A", {card}, {rig.makeFolder("SSD")}, &uuid), 0);
    // Waiting for Preparing ensures the delete is tried on a live job.
    ASSERT_TRUE(rig.waitForStatus(uuid, kQvStatusPreparing));
    // Deleting a running job is refused with 2902, and the job stays listed.
    EXPECT_EQ(rig.center().deleteJobWith(uuid.c_str()), 2902);
    EXPECT_EQ(rig.center().getNumberOfJobs(), 1u);
    // The gate opens only after the refused delete, letting the job run to its end.
    gate.open();
    ASSERT_TRUE(rig.waitForEnd(uuid));

    // Cancelling an ended job returns 0 but changes nothing: the status and the trace stay
    // Finished, and the finish is still notified only once.
    EXPECT_EQ(rig.center().cancelJobWithUUID(uuid.c_str()), 0);
    const JobRef job = rig.center().getJobWith(uuid.c_str(), nullptr);
    EXPECT_EQ(job->statusCode(), kQvStatusFinished);
    EXPECT_EQ(rig.trace(uuid).back(), kQvStatusFinished);
    EXPECT_EQ(rig.shell().callsTo("NotifyJobFinishedWith").size(), 1u);

    // Once the job has ended, the delete goes through and the list is empty.
    EXPECT_EQ(rig.center().deleteJobWith(uuid.c_str()), 0);
    EXPECT_EQ(rig.center().getNumberOfJobs(), 0u);
}

TEST_F(JobCenterTest, PowerIsHeldOnceForAllActiveJobs)
{
    const std::string card = rig.makeCard("CARD", {{"a.bin", 10}});
    const std::string ssd = rig.makeFolder("SSD");
    Gate gate;
    // Every job blocks at Preparing until the gate opens, so the jobs are active at the same time.
    rig.onStatus([&](const JobRef&, QvStatus status) {
        if (status == kQvStatusPreparing)
            gate.wait();
    });
    // All three jobs ask for the ID "Card", so the later ones get numbered IDs as in
    // JobIDsAreUniqueAndKeptAsTyped.
    std::vector<std::string> uuids(3);
    for (std::string& uuid : uuids)
        ASSERT_EQ(rig.createJob("Card", {card}, {ssd}, &uuid), 0);
    // Only the first job is awaited. By then exactly one hold has been taken and none released.
    ASSERT_TRUE(rig.waitForStatus(uuids[0], kQvStatusPreparing));
    EXPECT_EQ(rig.power().holds.load(), 1);
    EXPECT_EQ(rig.power().releases.load(), 0);
    gate.open();
    for (const std::string& uuid : uuids)
        ASSERT_TRUE(rig.waitForEnd(uuid));
    // After all three end there is still one hold, and there is one release: the hold is shared by
    // the active jobs rather than taken per job.
    EXPECT_EQ(rig.power().holds.load(), 1);
    EXPECT_EQ(rig.power().releases.load(), 1);
    EXPECT_EQ(rig.center().getNumberOfActiveJobs(), 0u);
    EXPECT_EQ(rig.center().getNumberOfCompletedJobs(), 3u);
}

// Logged once for the run: a second job, started after the first has ended, tries again in silence.
TEST_F(JobCenterTest, PowerThatCannotBeHeldIsLoggedOnceAndTheJobsRun)
{
    // Every attempt to hold power fails.
    rig.power().failHolds = true;
    const std::string card = rig.makeCard("CARD", {{"a.bin", 10}});
    for (const char* id : {"Card A", "Card B"}) {
        std::string uuid;
        // Each job gets its own destination folder, so the second job never meets the first one's
        // copies.
        ASSERT_EQ(rig.createJob(id, {card}, {rig.makeFolder(std::string("SSD ") + id)}, &uuid), 0);
        // Each job is awaited before the next is created, so the second job's hold is a fresh try
        // after the first has ended.
        ASSERT_TRUE(rig.waitForEnd(uuid));
        EXPECT_EQ(rig.center().getJobWith(uuid.c_str(), nullptr)->statusCode(), kQvStatusFinished);
    }
    size_t lines = 0;
    // Each exact match adds 1, since the comparison's bool converts to 0 or 1.
    for (const std::string& text : rig.shell().loggedTexts())
        lines += text == "Display sleep cannot be prevented: no session bus";
    EXPECT_EQ(lines, 1u);
    // Both jobs tried to hold power once, and a release is counted for each job even though every
    // hold failed.
    EXPECT_EQ(rig.power().holds.load(), 2);
    EXPECT_EQ(rig.power().releases.load(), 2);
}

// ---- The order of the job list ----

class JobSortTest : public ::testing::Test
{
protected:
    // Builds a job directly, with a clock that always returns created, so the job's creation time
    // is the number given. The status is set after construction.
    JobRef makeJob(const char* id, double created, QvStatus status)
    {
        JobEnvironment environment;
        environment.clock = [created] { return created; };
        QvError code = 0;
        // Each job gets new, empty settings and template objects, and construction must report
        // code 0.
        auto job = std::make_shared<Job>(id, std::make_unique<QvSettingsRec>(), std::make_unique<QvTemplateRec>(),
                                         environment, &code);
        EXPECT_EQ(code, 0);
        job->setStatusCode(status);
        return job;
    }

    // The jobs' IDs in list order, for comparing one order with another.
    static std::vector<std::string> IDs(const std::vector<JobRef>& jobs)
    {
        std::vector<std::string> ids;
        for (const JobRef& job : jobs)
            ids.push_back(job->jobID());
        return ids;
    }
};

TEST_F(JobSortTest, RunningThenWaitingThenEnded)
{
    struct Case
    {
        const char* name;
        std::vector<std::tuple<const char*, double, QvStatus>> jobs; // in list order
        QvError code;
        std::vector<std::string> order;
    };
    // Running jobs come first, then waiting and new ones, then ended ones. Waiting and new jobs go
    // oldest first, while running and ended jobs go newest first; for example, 100, 200 and 300
    // give earlier, later, new. A raw status of 6 or 16 makes the sort return 239 and leave the
    // list as it was.
    const Case cases[] = {
        {"groups whatever the dates",
         {{"finished", 300, kQvStatusFinished}, {"waiting", 100, kQvStatusWaiting}, {"copying", 200, kQvStatusCopying}},
         0,
         {"copying", "waiting", "finished"}},
        {"waiting and new oldest first",
         {{"new", 300, kQvStatusNew}, {"later", 200, kQvStatusWaiting}, {"earlier", 100, kQvStatusWaiting}},
         0,
         {"earlier", "later", "new"}},
        {"running and ended newest first",
         {{"old run", 100, kQvStatusArchiving},
          {"old end", 100, kQvStatusErrored},
          {"new end", 200, kQvStatusCancelled},
          {"new run", 200, kQvStatusCleaningUp}},
         0,
         {"new run", "old run", "new end", "old end"}},
        {"status 6 leaves the list as it was",
         {{"finished", 300, kQvStatusFinished}, {"six", 200, 6}, {"copying", 100, kQvStatusCopying}},
         239,
         {"finished", "six", "copying"}},
        {"status 16 too", {{"copying", 100, kQvStatusCopying}, {"sixteen", 200, 16}}, 239, {"copying", "sixteen"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<JobRef> jobs;
        // Jobs are built fresh for each case, in the listed order.
        for (const auto& [id, created, status] : c.jobs)
            jobs.push_back(makeJob(id, created, status));
        // The sort works on the vector in place and returns a code, so the order is checked even
        // when the code is not 0.
        EXPECT_EQ(SortJobsByState(jobs), c.code);
        EXPECT_EQ(IDs(jobs), c.order);
    }
}

} // namespace
} // namespace mavrel::test
