// The folder a card's top folder gets when its name is taken at a destination: made exclusively,
// so a name another program (or job) made meanwhile gives way to the next free one and two cards
// never share a folder by chance; only a folder the user typed that exists already is copied into.
// A name typed in that another job's open question offers is refused by asking again.

#include "jobcenter/support/EngineFixture.h"

#include "foundation/QvPacket.h"
#include "jobcenter/engine/OfferedNames.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace mavrel::test {
namespace {

QvPayloadRec* PayloadOf(QvPacketRec* packet, const char* frameKey, const char* payloadKey)
{
    QvError code = kQvNoError;
    QvFrameRec* frame = QvPacketGetFrameForKey(packet, frameKey, &code);
    return frame != nullptr ? QvFrameGetPayloadForKey(frame, payloadKey, &code) : nullptr;
}

std::string PathOf(QvPacketRec* packet, const char* frameKey, const char* payloadKey)
{
    QvError code = kQvNoError;
    QvPayloadRec* payload = PayloadOf(packet, frameKey, payloadKey);
    const char* text = payload != nullptr ? static_cast<const char*>(QvPayloadGetData(payload, &code)) : nullptr;
    return text != nullptr ? text : "";
}

// One question as the job asked it: the name taken and the name offered.
struct Question
{
    std::string current;
    std::string proposed;
};

// Answers "rename this item" with the name `typed` (or the offered one when ""), after `before`.
// Records every question.
class ScriptedAnswers
{
public:
    void add(std::string typed, std::function<void()> before = {})
    {
        fAnswers.push_back({std::move(typed), std::move(before)});
    }

    RecordingShellServices::ConflictAnswerer answerer()
    {
        return [this](const std::string&, QvPacketRec* conflicts, QvError* error) {
            const size_t index = fQuestions.size();
            fQuestions.push_back({PathOf(conflicts, kNamingConflictFrameType, kNamingConflictCurrentPathKey),
                                  PathOf(conflicts, kNamingResolutionFrameType, kNamingConflictProposedPathKey)});
            const Answer answer = index < fAnswers.size() ? fAnswers[index] : Answer{};
            if (answer.before)
                answer.before();
            if (!answer.typed.empty())
                QvPayloadSetStringData(PayloadOf(conflicts, kNamingResolutionFrameType, kNamingConflictProposedPathKey),
                                       answer.typed.c_str());
            QvPayloadSetIntegerData(PayloadOf(conflicts, kConflictActionFrameType, kNamingConflictActionKey),
                                    kQvNamingConflictRenameItem);
            QvErrorSet(error, kQvNoError);
            return conflicts;
        };
    }

    const std::vector<Question>& questions() const { return fQuestions; }

private:
    struct Answer
    {
        std::string typed;
        std::function<void()> before;
    };
    std::vector<Answer> fAnswers;
    std::vector<Question> fQuestions;
};

std::map<std::string, std::string> FilesIn(const std::string& folder)
{
    std::map<std::string, std::string> files;
    if (!std::filesystem::is_directory(folder))
        return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), folder).string()] = ReadFile(entry.path().string());
    return files;
}

bool Logged(EngineRig& rig, const std::string& line)
{
    const auto lines = rig.shell().loggedTexts();
    return std::find(lines.begin(), lines.end(), "(Job ID: TEST-JOB) " + line) != lines.end();
}

// The destination holds CARD; the job asks, and before the answer another program makes a folder.
TEST(EngineFolderNaming, AFolderIsMadeUnderAFreeNameOrTheOneTheUserChose)
{
    struct Row
    {
        const char* name;
        const char* typed;     // the answer's name ("" the offered one)
        const char* madeFirst; // a folder with another program's file made before the answer ("" none)
        const char* folder;    // where the card lands
        const char* line;      // the log line ("" none)
    };
    const Row rows[] = {
        {"offered name free", "", "", "CARD_1", ""},
        {"offered name made meanwhile", "", "CARD_1", "CARD_2",
         "The name 'DST/CARD_1' was taken while its folder was made; the folder is 'DST/CARD_2'"},
        {"typed name free", "MINE", "", "MINE", ""},
        {"typed name of an existing folder", "OLD", "", "OLD", ""},
        {"typed name made by another program", "MINE", "MINE", "MINE", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineRig rig;
        rig.settings.resolveNamingConflicts = false;
        const std::string destination = rig.path("dst");
        FixtureGenerator generator(91);
        const std::string taken = generator.writeFile(destination + "/CARD/A/old.bin", 7);
        const std::string old = generator.writeFile(destination + "/OLD/theirs.bin", 9);
        generator.writeFile(rig.path("src/CARD/A/f.bin"), 3000);
        generator.writeFile(rig.path("src/CARD/g.bin"), 10);
        ScriptedAnswers answers;
        const std::string madeFirst = std::string(row.madeFirst);
        answers.add(*row.typed != '\0' ? destination + "/" + row.typed : "", [&] {
            if (!madeFirst.empty())
                WriteFile(destination + "/" + madeFirst + "/theirs.bin", "another program's");
        });
        rig.shell().setConflictAnswerer(answers.answerer());
        ASSERT_EQ(rig.addSource(rig.path("src/CARD"), {destination}), 0);
        ASSERT_EQ(rig.copy(), 0);
        ASSERT_EQ(rig.verify(), 0);

        ASSERT_EQ(answers.questions().size(), 1u);
        EXPECT_EQ(answers.questions()[0].current, destination + "/CARD");
        EXPECT_EQ(answers.questions()[0].proposed, destination + "/CARD_1");
        const std::string folder = destination + "/" + row.folder;
        std::map<std::string, std::string> expected = FilesIn(rig.path("src/CARD"));
        if (std::string(row.folder) == "OLD")
            expected["theirs.bin"] = old;
        if (madeFirst == row.folder)
            expected["theirs.bin"] = "another program's";
        EXPECT_EQ(FilesIn(folder), expected);
        // What was there keeps what it held, and nothing else.
        EXPECT_EQ(FilesIn(destination + "/CARD"), (std::map<std::string, std::string>{{"A/old.bin", taken}}));
        if (std::string(row.folder) != "OLD") {
            EXPECT_EQ(FilesIn(destination + "/OLD"), (std::map<std::string, std::string>{{"theirs.bin", old}}));
        }
        if (!madeFirst.empty() && madeFirst != row.folder) {
            EXPECT_EQ(FilesIn(destination + "/" + madeFirst),
                      (std::map<std::string, std::string>{{"theirs.bin", "another program's"}}));
        }
        std::string line = row.line;
        for (size_t at = line.find("DST"); at != std::string::npos; at = line.find("DST"))
            line.replace(at, 3, destination);
        if (!line.empty()) {
            EXPECT_TRUE(Logged(rig, line)) << line;
        }
    }
}

// A name another job's open question offers is taken for this job's question: typed in, it is
// refused by asking again, that name now the one taken and the next free name offered.
TEST(EngineFolderNaming, ATypedNameAnotherJobsQuestionOffersIsAskedAgain)
{
    EngineRig rig;
    rig.settings.resolveNamingConflicts = false;
    const std::string destination = rig.path("dst");
    FixtureGenerator generator(93);
    generator.writeFile(destination + "/CARD/old.bin", 7);
    generator.writeFile(rig.path("src/CARD/A/f.bin"), 3000);
    const OfferedNames::Hold otherJob(destination + "/CARD_1");
    ScriptedAnswers answers;
    answers.add(destination + "/CARD_1");
    answers.add("");
    rig.shell().setConflictAnswerer(answers.answerer());
    ASSERT_EQ(rig.addSource(rig.path("src/CARD"), {destination}), 0);
    ASSERT_EQ(rig.copy(), 0);
    ASSERT_EQ(rig.verify(), 0);

    ASSERT_EQ(answers.questions().size(), 2u);
    EXPECT_EQ(answers.questions()[0].current, destination + "/CARD");
    EXPECT_EQ(answers.questions()[0].proposed, destination + "/CARD_2");
    EXPECT_EQ(answers.questions()[1].current, destination + "/CARD_1");
    EXPECT_EQ(answers.questions()[1].proposed, destination + "/CARD_2");
    EXPECT_EQ(FilesIn(destination + "/CARD_2"), FilesIn(rig.path("src/CARD")));
    EXPECT_FALSE(std::filesystem::exists(destination + "/CARD_1"));
    EXPECT_TRUE(Logged(rig, "The name '" + destination +
                                "/CARD_1' is offered in another job's open question; asked "
                                "again"));
}

// Two programs (two processes, each its own job and its own offered names) copy a card of one name
// to a destination that holds that name: both are offered the same free name, both answer at once,
// and each card still ends in a folder of its own.
TEST(EngineFolderNaming, TwoProgramsAnsweringAtOnceNeverShareAFolder)
{
    ScopedTempDir place;
    const std::string destination = place / "dst";
    FixtureGenerator generator(95);
    generator.writeFile(destination + "/CARD/old.bin", 7);
    for (const char* program : {"one", "two"})
        generator.writeFile(place / (std::string(program) + "/CARD/A/f.bin"), 2000 + program[0]);
    const std::string asked = place / "asked";
    ::mkdir(asked.c_str(), 0755);

    for (int round = 0; round < 5; ++round) {
        std::filesystem::remove_all(destination);
        generator.writeFile(destination + "/CARD/old.bin", 7);
        std::vector<pid_t> children;
        for (const char* program : {"one", "two"}) {
            const std::string own = place / program;
            const std::string marker = asked + "/" + program + std::to_string(round);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                int status = 1;
                {
                    EngineRig rig;
                    rig.settings.resolveNamingConflicts = false;
                    // Answers once both programs have been asked.
                    rig.shell().setConflictAnswerer([&](const std::string&, QvPacketRec* conflicts, QvError* error) {
                        WriteFile(marker, "");
                        for (int wait = 0; wait < 3000; ++wait) {
                            size_t count = 0;
                            for (const auto& entry : std::filesystem::directory_iterator(asked))
                                count += entry.path().filename().string().ends_with(std::to_string(round)) ? 1 : 0;
                            if (count >= 2)
                                break;
                            std::this_thread::sleep_for(std::chrono::milliseconds(2));
                        }
                        QvPayloadSetIntegerData(
                            PayloadOf(conflicts, kConflictActionFrameType, kNamingConflictActionKey),
                            kQvNamingConflictRenameItem);
                        QvErrorSet(error, kQvNoError);
                        return conflicts;
                    });
                    if (rig.addSource(own + "/CARD", {destination}) == 0 && rig.copy() == 0 && rig.verify() == 0) {
                        const std::string copy = rig.task(own + "/CARD/A/f.bin")->destinationPaths(nullptr).at(0);
                        WriteFile(own + "/copied-to", copy);
                        status = 0;
                    }
                }
                ::_exit(status);
            }
            children.push_back(child);
        }
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
        const std::string first = ReadFile(place / "one/copied-to");
        const std::string second = ReadFile(place / "two/copied-to");
        EXPECT_NE(first, second) << "round " << round;
        for (const auto& [program, copy] : {std::pair{"one", first}, std::pair{"two", second}}) {
            const std::string folder = copy.substr(0, copy.size() - std::string("/A/f.bin").size());
            EXPECT_EQ(FilesIn(folder), FilesIn(place / (std::string(program) + "/CARD"))) << "round " << round;
        }
        EXPECT_EQ(FilesIn(destination + "/CARD").size(), 1u);
    }
}

} // namespace
} // namespace mavrel::test
