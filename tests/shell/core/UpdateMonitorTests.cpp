// The update monitor against a loopback HTTP server: choosing entries, the schedule, the reports a
// client receives, and downloads.

#include "shell/core/ZEL_UpdateMonitor.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestSupport.h"

#include "platform/QvPlistCodec.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <tuple>

namespace mavrel::test {
namespace {

// The identifier that entries are matched against. The selection tests show that the match ignores
// case.
constexpr const char* kIdentifier = "org.mavrel.Mavrel";

// One call to downloadCompleteWithOperation, with its four arguments. The defaulted == and the <<
// operator let EXPECT_EQ compare and print whole report sequences.
struct Report
{
    int32_t operation;
    int32_t state;
    int32_t error;
    uint32_t percent;
    friend bool operator==(const Report&, const Report&) = default;
};

std::ostream& operator<<(std::ostream& out, const Report& r)
{
    return out << "(" << r.operation << ", " << r.state << ", " << r.error << ", " << r.percent << ")";
}

class RecordingClient : public ZEL_UpdateMonitorClient
{
public:
    // Every report is kept in arrival order before onReport runs, so a hook that starts a new
    // check still sees the report recorded.
    void downloadCompleteWithOperation(int32_t operation, int32_t state, int32_t error, uint32_t percent) override
    {
        reports.push_back({operation, state, error, percent});
        if (onReport)
            onReport(reports.back());
    }
    // Tests poll this: a check or download has ended once the latest report carries
    // kUpdateStateDone.
    bool ended() const { return !reports.empty() && reports.back().state == kUpdateStateDone; }
    // Only the Done reports, used to prove that a replaced operation produced exactly one end.
    std::vector<Report> finals() const
    {
        std::vector<Report> result;
        for (const Report& r : reports)
            if (r.state == kUpdateStateDone)
                result.push_back(r);
        return result;
    }
    std::vector<Report> reports;
    std::function<void(const Report&)> onReport;
};

// One entry of the update list as Python's plistlib writes it.
std::string PythonEntry(const std::string& version, const std::string& extra = "")
{
    return "{'CFBundleIdentifier': '" + std::string(kIdentifier) + "', 'CFBundleVersion': '" + version +
           "', 'New Version Description': 'Mavrel " + version +
           "', 'Update Description': 'update text', 'Update Features': 'features', "
           "'Release Notes URL': 'http://127.0.0.1:1/notes.pdf', 'Release Notes Description': 'Release notes', "
           "'Image File URL': 'http://127.0.0.1:1/image.tar', 'Image File Description': 'Installer'" +
           extra + "}";
}

// The list as XML written by plistlib (or converted to binary by plistutil); each list is made once.
QByteArray PlistlibList(const std::string& pythonRoot, bool binary = false)
{
    // Running Python (and plistutil) per call would dominate the tests. The cache lives for the
    // process, keyed by the Python text and the binary flag.
    static std::map<std::pair<std::string, bool>, QByteArray> made;
    const auto key = std::make_pair(pythonRoot, binary);
    if (const auto found = made.find(key); found != made.end())
        return found->second;
    ScopedTempDir folder;
    const std::string xml = folder / "list.xml";
    // The system interpreter: a version manager's shim costs seconds per start.
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::optional<std::string> written =
        RunShell(python + " -c \"import plistlib,sys; plistlib.dump(" + pythonRoot + ", open('" + xml + "','wb'))\"");
    EXPECT_TRUE(written) << pythonRoot;
    QByteArray bytes = QByteArray::fromStdString(ReadFile(xml));
    if (binary) {
        const std::string bin = folder / "list.bin";
        // plistutil converts the XML file into the binary plist format, so both encodings can be
        // fed to the same reader.
        EXPECT_TRUE(RunShell("plistutil -i '" + xml + "' -o '" + bin + "' -f bin"));
        bytes = QByteArray::fromStdString(ReadFile(bin));
    }
    made[key] = bytes;
    return bytes;
}

// Parses a single entry dictionary, not a list; the selection test appends several of these to one
// array.
QvPlistValue Entry(const std::string& version)
{
    const QByteArray bytes = PlistlibList(PythonEntry(version));
    return QvPlistRead(bytes.constData(), size_t(bytes.size()));
}

// Milliseconds. Ten seconds covers a loopback transfer on a busy machine. The stall cases use 300
// ms, so their retry and timeout finish quickly.
constexpr int kLoopbackTimeoutMs = 10000;
constexpr int kStallTimeoutMs = 300;

class UpdateMonitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QCoreApplication::instance() == nullptr)
            fApplication = std::make_unique<QCoreApplication>(fArgc, fArgv);
        // Made after the application object: its sockets need the thread's event dispatcher.
        fServer = std::make_unique<LoopbackHttpServer>();
        ASSERT_TRUE(fServer->listening());
        fMonitor = std::make_unique<ZEL_UpdateMonitor>();
        fMonitor->setBundleIdentifier(kIdentifier);
        // The running version that every selection row is judged against.
        fMonitor->setRunningVersion(NumVersion(0x02, 0x10, 0x60, 3)); // 2.1b3
        fMonitor->setPreferredLanguages({"en"});
        // Long enough for a loopback transfer on a loaded machine; the stalling cases shorten it.
        fMonitor->setTransferTimeout(kLoopbackTimeoutMs);
        fMonitor->setDownloadDirectoryPathname(fDownloads.path());
        // fClient is declared before fMonitor, so the monitor is destroyed first and never reports
        // to a destroyed client.
        fMonitor->setDownloadCompletionTarget(&fClient);
    }
    void TearDown() override
    {
        // The monitor is reset before the server, so no transfer outlives its server.
        // processEvents then lets events still queued by the destroyed objects run before the next
        // test.
        fMonitor.reset();
        fServer.reset();
        QCoreApplication::processEvents();
    }

    // Pumps the event loop until the client holds a Done report. Callers wrap the result in
    // ASSERT_TRUE, so a check that never ends stops the test.
    bool runUntilEnded()
    {
        return PumpUntil([this] { return fClient.ended(); });
    }

    int fArgc = 1;
    char fName[6] = "tests";
    char* fArgv[2] = {fName, nullptr};
    std::unique_ptr<QCoreApplication> fApplication;
    std::unique_ptr<LoopbackHttpServer> fServer;
    ScopedTempDir fDownloads;
    RecordingClient fClient;
    std::unique_ptr<ZEL_UpdateMonitor> fMonitor;
};

// ---- Selection ----

struct SelectionCase
{
    // Version strings in list order; update and upgrade hold the version each kind should end up
    // choosing.
    std::vector<std::string> versions;
    bool suppressBetaTimeout;
    std::string update;  // "" for none
    std::string upgrade; // "" for none
};

TEST_F(UpdateMonitorTest, ChoosesTheLastQualifyingEntryOfEachKind)
{
    // Running 2.1 beta 3.
    const SelectionCase cases[] = {
        {{"2.1b4"}, false, "2.1b4", ""},
        {{"2.2b1"}, false, "", ""},
        {{"3.0"}, false, "", "3.0"},
        {{"3.0b1"}, false, "", ""},
        {{"2.1"}, false, "2.1", ""},
        {{"2.2b1"}, true, "2.2b1", ""},
        {{"2.1b4", "2.2b1", "3.0", "3.0b1", "2.1"}, false, "2.1", "3.0"},
        {{"2.3", "2.2"}, false, "2.2", ""},
        {{"2.1b3", "1.9", "2.1b2"}, false, "", ""},
        {{"2.1.1.1"}, false, "", ""},
        {{"2.1 b200000000000"}, false, "", ""}, // 16 characters
    };
    for (const SelectionCase& c : cases) {
        QvPlistValue list = QvPlistValue::MakeArray();
        for (const std::string& version : c.versions)
            list.array()->append(Entry(version));
        fMonitor->setSuppressBetaTimeout(c.suppressBetaTimeout);
        // A list root is accepted even when none of its entries qualify; the choice is read back
        // separately.
        ASSERT_TRUE(fMonitor->handleCurrentVersionsDictionary(list));
        // An empty string stands for "no entry chosen" so that it can be compared with the row's
        // "" fields.
        const auto versionOf = [](const QvPlistValue& entry) {
            return entry ? *entry.dictionary()->find("CFBundleVersion")->string() : std::string();
        };
        EXPECT_EQ(versionOf(fMonitor->updateDictionary()), c.update) << ::testing::PrintToString(c.versions);
        EXPECT_EQ(versionOf(fMonitor->upgradeDictionary()), c.upgrade) << ::testing::PrintToString(c.versions);
        EXPECT_EQ(fMonitor->updateAvailable(), !c.update.empty());
        EXPECT_EQ(fMonitor->upgradeAvailable(), !c.upgrade.empty());
    }
}

TEST_F(UpdateMonitorTest, EntriesAreCheckedWholeBeforeTheyAreChosen)
{
    struct Case
    {
        const char* what;
        std::string python;
        bool chosen;
    };
    // Rows run from top to bottom. The identifier matches in any letter case, while another
    // product is rejected. A missing Update Features or version rejects the entry, as does a
    // non-string or non-ASCII version. Upgrade Description may be absent but must be a string if
    // present. An array under a URL key still passes selection.
    const Case cases[] = {
        {"identifier in another case", "dict(" + PythonEntry("2.1") + ", CFBundleIdentifier='ORG.Mavrel.MAVREL')",
         true},
        {"another product", "dict(" + PythonEntry("2.1") + ", CFBundleIdentifier='org.other.App')", false},
        {"no Update Features", "{k: v for k, v in " + PythonEntry("2.1") + ".items() if k != 'Update Features'}",
         false},
        {"no Upgrade Description", PythonEntry("2.1"), true},
        {"Upgrade Description not a string", PythonEntry("2.1", ", 'Upgrade Description': 3"), false},
        {"array under a URL key", "dict(" + PythonEntry("2.1") + ", **{'Image File URL': ['a', 'b']})", true},
        {"version not a string", "dict(" + PythonEntry("2.1") + ", CFBundleVersion=21)", false},
        {"no version", "{k: v for k, v in " + PythonEntry("2.1") + ".items() if k != 'CFBundleVersion'}", false},
        {"version not ASCII", "dict(" + PythonEntry("2.1") + ", CFBundleVersion='2.1\\u00e9')", false},
    };
    for (const Case& c : cases) {
        // Each row is read both as XML and as binary plist, so the two decodings must agree on
        // every verdict.
        for (const bool binary : {false, true}) {
            const QByteArray bytes = PlistlibList(c.python, binary);
            const QvPlistValue root = QvPlistRead(bytes.constData(), size_t(bytes.size()));
            // These roots are single entry dictionaries rather than lists;
            // handleCurrentVersionsDictionary takes either form.
            ASSERT_TRUE(root.isDictionary()) << c.what;
            ASSERT_TRUE(fMonitor->handleCurrentVersionsDictionary(root)) << c.what;
            EXPECT_EQ(fMonitor->updateAvailable(), c.chosen) << c.what << (binary ? " (binary)" : " (XML)");
        }
    }
    // Roots that are neither an entry nor a list of entries; an empty list chooses nothing.
    EXPECT_FALSE(fMonitor->handleCurrentVersionsDictionary(QvPlistValue::MakeString("2.1")));
    EXPECT_TRUE(fMonitor->handleCurrentVersionsDictionary(QvPlistValue::MakeArray()));
    EXPECT_FALSE(fMonitor->updateAvailable());
}

TEST_F(UpdateMonitorTest, TextsFollowThePreferredLanguages)
{
    const std::string withLanguages =
        "dict(" + PythonEntry("2.1") +
        ", de={'Update Description': 'Aktualisierung'}, **{'zh-Hans': {'Update Description': 'gengxin'}})";
    const QByteArray bytes = PlistlibList(withLanguages);
    ASSERT_TRUE(fMonitor->handleCurrentVersionsDictionary(QvPlistRead(bytes.constData(), size_t(bytes.size()))));
    // Worked rows. de-CH falls back to de. An en that comes first keeps the entry's own text.
    // zh-Hans-CN matches zh-Hans. fr-FR has no table, so the next language de_AT, written with an
    // underscore, reaches de. fr alone falls back to the entry text.
    const std::tuple<QStringList, std::string> cases[] = {
        {{"de-CH", "en"}, "Aktualisierung"},    {{"en", "de"}, "update text"}, {{"zh-Hans-CN"}, "gengxin"},
        {{"fr-FR", "de_AT"}, "Aktualisierung"}, {{"fr"}, "update text"},
    };
    for (const auto& [languages, expected] : cases) {
        fMonitor->setPreferredLanguages(languages);
        EXPECT_EQ(fMonitor->descriptionStringWithType(kUpdateTypeUpdate), expected)
            << languages.join(',').toStdString();
        // Keys without a translation fall back to the entry's own text.
        EXPECT_EQ(fMonitor->featuresStringWithType(kUpdateTypeUpdate), "features");
    }
    // The title joins a fixed prefix with the entry's New Version Description.
    EXPECT_EQ(fMonitor->titleStringWithType(kUpdateTypeUpdate), "Update available: Mavrel 2.1");
    // Type 3 is not one this call answers, so the result is nullopt rather than an empty string.
    EXPECT_EQ(fMonitor->titleStringWithType(3), std::nullopt);
}

// ---- Schedule ----

TEST_F(UpdateMonitorTest, TheScheduleFollowsIntervalUpdateLaterAndRetry)
{
    const double now = 1.8e9;
    fMonitor->setClock([now] { return now; });
    // A stalling address keeps any check started at once in progress, so operation() can still be
    // read after startMonitor returns.
    fMonitor->setTransferTimeout(kStallTimeoutMs);
    fMonitor->setCurrentVersionFileURLArray({fServer->url("/stall")});
    LoopbackReply stall;
    stall.stall = true;
    fServer->setReply("/stall", stall);
    struct Case
    {
        double interval;
        std::optional<double> updateLater;
        double lastCheck;
        std::optional<double> next; // none: nothing scheduled
        bool checksAtOnce;
    };
    const double yesterday = now - 86400;
    // Worked rows. Interval 0.5 or 0 schedules nothing. A week with a last check at now − 1000
    // gives now − 1000 + 604800. A stored update-later of yesterday gives yesterday + 259200
    // whether the interval is 60 s or four weeks. A last check at the reference date, or interval
    // -1 with a last check at now, starts a check at once with nothing scheduled.
    const Case cases[] = {
        {0.5, std::nullopt, now - 10, std::nullopt, false},
        {0, std::nullopt, now - 1e6, std::nullopt, false},
        {-1, std::nullopt, now, std::nullopt, true},
        {604800, std::nullopt, now - 1000, now - 1000 + 604800, false},
        {60, yesterday, now, yesterday + 259200, false},
        {604800 * 4, yesterday, now, yesterday + 259200, false},
        {604800, std::nullopt, kUpdateReferenceDate, std::nullopt, true},
    };
    for (const Case& c : cases) {
        // Ends the previous row's stalled check and clears its reports, so each row starts idle.
        fMonitor->cancelOperation();
        fClient.reports.clear();
        fMonitor->setLastUpdateCheckTimeStamp(c.lastCheck);
        // A missing update-later is stored as the reference date, the same value that means "none"
        // to the schedule.
        fMonitor->setUpdateLaterTimeStamp(c.updateLater.value_or(kUpdateReferenceDate));
        fMonitor->setUpdateCheckInterval(c.interval);
        fMonitor->startMonitor();
        EXPECT_EQ(fMonitor->nextCheckTime(), c.next) << c.interval;
        // The monitor counts as running exactly when a next check time is scheduled.
        EXPECT_EQ(fMonitor->monitorRunning(), c.next.has_value()) << c.interval;
        EXPECT_EQ(fMonitor->operation() == kUpdateOperationCheckForUpdates, c.checksAtOnce) << c.interval;
    }
    fMonitor->cancelOperation();

    // Restarting setters keep one timer; retry is an hour from now whatever else is stored.
    fMonitor->setLastUpdateCheckTimeStamp(now);
    fMonitor->setUpdateCheckInterval(100);
    fMonitor->startMonitor();
    fMonitor->setUpdateCheckInterval(200);
    fMonitor->setLastUpdateCheckTimeStamp(now - 50);
    EXPECT_EQ(fMonitor->nextCheckTime(), now + 150);
    EXPECT_TRUE(fMonitor->monitorRunning());
    // A retry schedules now + 3600 regardless of the interval and stamps set above.
    fMonitor->retryConnectionAfterDelay();
    EXPECT_EQ(fMonitor->nextCheckTime(), now + 3600);
}

// ---- Reports ----

TEST_F(UpdateMonitorTest, AStallingAddressIsRetriedThenReportedAsTimedOut)
{
    fMonitor->setTransferTimeout(kStallTimeoutMs);
    LoopbackReply stall;
    stall.stall = true;
    fServer->setReply("/stall", stall);
    fMonitor->setCurrentVersionFileURLArray({fServer->url("/stall")});
    fMonitor->checkForUpdates();
    // A stalled address produces at least three reports: the first with state 1, then one with
    // state 3, then the Done report with error 5.
    ASSERT_TRUE(runUntilEnded());
    ASSERT_GE(fClient.reports.size(), 3u);
    EXPECT_EQ(fClient.reports.front(), (Report{1, 1, 0, 100}));
    const std::vector<Report> tail(fClient.reports.end() - 2, fClient.reports.end());
    EXPECT_EQ(tail, (std::vector<Report>{{1, 3, 0, 100}, {1, 4, 5, 100}}));
}

TEST_F(UpdateMonitorTest, EveryAddressIsTriedInOrderUntilOneGivesAList)
{
    fServer->setReply("/good.xml", LoopbackReply::Body(200, PlistlibList(PythonEntry("2.1"))));
    fServer->setReply("/garbage", LoopbackReply::Body(200, "this is not a property list"));
    // The error page is never parsed, whatever it holds.
    fServer->setReply("/missing", LoopbackReply::Body(404, PlistlibList(PythonEntry("3.0"))));
    // /moved redirects to the good list. /loop redirects to itself, so that address must be given
    // up and the next one tried.
    fServer->setRedirect("/moved", "/good.xml");
    fServer->setRedirect("/loop", "/loop");
    // In each list the first address fails in its own way, and the check must still end with error
    // 0 and the 2.1 update chosen.
    const std::vector<std::vector<std::string>> lists = {
        {"/missing", "/good.xml"}, {"/garbage", "/good.xml"}, {"/moved"}, {"/loop", "/good.xml"}};
    for (const auto& paths : lists) {
        fClient.reports.clear();
        std::vector<std::string> addresses;
        for (const std::string& path : paths)
            addresses.push_back(fServer->url(path));
        fMonitor->setCurrentVersionFileURLArray(addresses);
        fMonitor->checkForUpdates();
        ASSERT_TRUE(runUntilEnded()) << paths.front();
        EXPECT_EQ(fClient.reports.back(), (Report{1, 4, 0, 100})) << paths.front();
        EXPECT_TRUE(fMonitor->updateAvailable()) << paths.front();
        EXPECT_FALSE(fMonitor->upgradeAvailable()) << paths.front();
    }
    // One address only: the error page and the garbage are bad data.
    for (const char* path : {"/missing", "/garbage"}) {
        fClient.reports.clear();
        fMonitor->setCurrentVersionFileURLArray({fServer->url(path)});
        fMonitor->checkForUpdates();
        ASSERT_TRUE(runUntilEnded());
        EXPECT_EQ(fClient.reports.back(), (Report{1, 4, 6, 100})) << path;
    }
}

TEST_F(UpdateMonitorTest, EachTransferEndsWithTheErrorOfItsFault)
{
    const QByteArray list = PlistlibList("[" + PythonEntry("2.1") + "]");
    LoopbackReply cut = LoopbackReply::Body(200, list);
    // The connection is cut after half the list, so the body is short of its announced length.
    cut.cutAfter = list.size() / 2;
    fServer->setReply("/cut", cut);
    // Outside data beyond 16 MiB is not read further, announced or not.
    LoopbackReply large = LoopbackReply::Body(200, QByteArray(kUpdateListMaximumBytes + 4096, 'x'));
    large.announceLength = false;
    fServer->setReply("/large", large);
    fServer->setReply("/string-root", LoopbackReply::Body(200, PlistlibList("'2.1'")));
    LoopbackReply unannounced = LoopbackReply::Body(200, list);
    unannounced.announceLength = false;
    fServer->setReply("/unannounced", unannounced);
    // Expected errors: a truncated body gives 8, a refused connection or ftp address gives 1, an
    // oversized body gives 6, a string root gives 2, and an unannounced but complete list gives 0.
    const std::tuple<std::string, int32_t> cases[] = {
        {fServer->url("/cut"), 8},   {"http://127.0.0.1:1/refused", 1}, {"ftp://127.0.0.1/list", 1},
        {fServer->url("/large"), 6}, {fServer->url("/string-root"), 2}, {fServer->url("/unannounced"), 0},
    };
    for (const auto& [address, error] : cases) {
        fClient.reports.clear();
        fMonitor->setCurrentVersionFileURLArray({address});
        fMonitor->checkForUpdates();
        ASSERT_TRUE(runUntilEnded()) << address;
        EXPECT_EQ(fClient.reports.back(), (Report{1, 4, error, 100})) << address;
        // An update is chosen only for the one clean case; every failing transfer leaves none
        // available.
        EXPECT_EQ(fMonitor->updateAvailable(), error == 0) << address;
    }
}

TEST_F(UpdateMonitorTest, ProgressIsThrottledAndNeverAbove100)
{
    // A compressed body: more bytes arrive than the announced length.
    ScopedTempDir folder;
    // 400 copies of the entry compress well, so the gzip body is much smaller than the decoded
    // list it announces.
    const QByteArray list = PlistlibList("[" + PythonEntry("2.1") + "] * 400");
    WriteFile(folder / "list.xml", list.toStdString());
    ASSERT_TRUE(RunShell("gzip -9 '" + (folder / "list.xml") + "'"));
    LoopbackReply gzipped = LoopbackReply::Body(200, QByteArray::fromStdString(ReadFile(folder / "list.xml.gz")));
    // With this header the decoded byte count exceeds the announced length, which is why the
    // percent must be capped at 100.
    gzipped.headers.push_back("Content-Encoding: gzip");
    // Small pieces: the compressed list is about 1.5 KB, and a loaded machine reads pieces that
    // arrive close together at once, so large ones could leave too few receiving reports to count.
    gzipped.pieceSize = 64;
    fServer->setReply("/gzip", gzipped);
    LoopbackReply slow = LoopbackReply::Body(200, list);
    slow.pieceSize = 256;
    fServer->setReply("/slow", slow);

    for (const char* path : {"/gzip", "/slow"}) {
        fClient.reports.clear();
        // A frozen clock: unchanged receiving reports within 0.25 s reach the client once.
        fMonitor->setClock([] { return 1.8e9; });
        fMonitor->setCurrentVersionFileURLArray({fServer->url(path)});
        fMonitor->checkForUpdates();
        ASSERT_TRUE(runUntilEnded()) << path;
        EXPECT_EQ(fClient.reports.back(), (Report{1, 4, 0, 100})) << path;
        // With the frozen clock, exactly three reports in total reach the client, the last being
        // the Done report.
        EXPECT_EQ(fClient.reports.size(), 3u) << path << " " << ::testing::PrintToString(fClient.reports);
        // A moving clock: every report, none above 100.
        fClient.reports.clear();
        double clock = 1.8e9;
        // The clock gains one second on every read, so no report falls within 0.25 s of the last
        // and none is dropped.
        fMonitor->setClock([&clock] { return clock += 1; });
        fMonitor->checkForUpdates();
        ASSERT_TRUE(runUntilEnded()) << path;
        // More than four reports shows that the receiving reports did get through once the
        // throttle no longer applies.
        EXPECT_GT(fClient.reports.size(), 4u) << path;
        for (const Report& report : fClient.reports)
            EXPECT_LE(report.percent, 100u) << path;
        EXPECT_TRUE(fMonitor->updateAvailable());
    }
}

TEST_F(UpdateMonitorTest, FileListsAreReadDirectly)
{
    ScopedTempDir folder;
    WriteFile(folder / "empty.xml", "");
    WriteFile(folder / "garbage.xml", "garbage");
    WriteFile(folder / "good.xml", PlistlibList(PythonEntry("3.0"), true).toStdString());
    // An empty file, a missing file and the folder itself (an empty name) end with error 1.
    // Unparsable text ends with 6. The binary list of 3.0 ends with 0.
    const std::tuple<std::string, int32_t> cases[] = {
        {"empty.xml", 1}, {"missing.xml", 1}, {"", 1}, {"garbage.xml", 6}, {"good.xml", 0}};
    for (const auto& [name, error] : cases) {
        fClient.reports.clear();
        fMonitor->setCurrentVersionFileURLArray({"file://" + (folder / name)});
        fMonitor->checkForUpdates();
        // Checked without pumping: a file address is read synchronously inside checkForUpdates.
        ASSERT_TRUE(fClient.ended()) << name;
        EXPECT_EQ(fClient.reports.back(), (Report{1, 4, error, 100})) << name;
    }
    // good.xml ran last and holds 3.0, an upgrade over the running 2.1b3.
    EXPECT_TRUE(fMonitor->upgradeAvailable());
    // A list deeper than the reader allows is bad data, never a crash.
    std::string deep = "<plist><array>";
    // 300 nested arrays go beyond the reader's depth limit, so the file must end as bad data with
    // error 6.
    for (int i = 0; i < 300; ++i)
        deep += "<array>";
    for (int i = 0; i < 300; ++i)
        deep += "</array>";
    WriteFile(folder / "deep.xml", deep + "</array></plist>");
    fMonitor->setCurrentVersionFileURLArray({"file://" + (folder / "deep.xml")});
    fMonitor->checkForUpdates();
    EXPECT_EQ(fClient.reports.back(), (Report{1, 4, 6, 100}));
}

TEST_F(UpdateMonitorTest, ANewCheckReplacesTheRunningOneWithoutMixingBodies)
{
    // The first check's list arrives slowly and holds an upgrade; the second holds only an update.
    LoopbackReply slow = LoopbackReply::Body(200, PlistlibList("[" + PythonEntry("3.0") + "] * 200"));
    slow.pieceSize = 100;
    fServer->setReply("/automatic", slow);
    fServer->setReply("/manual", LoopbackReply::Body(200, PlistlibList("[" + PythonEntry("2.1") + "]")));
    fMonitor->setCurrentVersionFileURLArray({fServer->url("/automatic")});
    bool started = false;
    // On the first receiving report, the address is switched and a second check is queued. Queuing
    // makes it start from the event loop rather than inside the report call.
    fClient.onReport = [&](const Report& report) {
        if (report.state == kUpdateStateReceiving && !started) {
            started = true;
            fMonitor->setCurrentVersionFileURLArray({fServer->url("/manual")});
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [this] { fMonitor->checkForUpdates(); }, Qt::QueuedConnection);
        }
    };
    fMonitor->checkForUpdates();
    ASSERT_TRUE(runUntilEnded());
    ASSERT_TRUE(started);
    // Let anything of the first transfer that is still on its way arrive.
    PumpUntil([] { return false; }, 0.3);
    // One Done report only, and only the second list's 2.1 update chosen: the first list's 3.0
    // upgrade never mixes in.
    EXPECT_EQ(fClient.finals(), (std::vector<Report>{{1, 4, 0, 100}}));
    EXPECT_TRUE(fMonitor->updateAvailable());
    EXPECT_FALSE(fMonitor->upgradeAvailable());
}

// ---- Downloads ----

class UpdateDownloadTest : public UpdateMonitorTest
{
protected:
    // Chooses an update entry whose image file is the address.
    void chooseEntryWithImage(const std::string& address)
    {
        // The address is placed inside a single-quoted Python string, so it must not contain a
        // single quote.
        const std::string python = "dict(" + PythonEntry("2.1") + ", **{'Image File URL': '" + address + "'})";
        const QByteArray bytes = PlistlibList(python);
        ASSERT_TRUE(fMonitor->handleCurrentVersionsDictionary(QvPlistRead(bytes.constData(), size_t(bytes.size()))));
        ASSERT_TRUE(fMonitor->updateAvailable());
    }
    std::vector<std::string> downloadsFolder() const { return FilesMatching(fDownloads.path() + "/*"); }
};

TEST_F(UpdateDownloadTest, AFileIsSavedUnderItsDecodedNameAndOverwritesAnOldOne)
{
    FixtureGenerator generator(31);
    const std::string bytes = generator.bytes(300000);
    LoopbackReply served = LoopbackReply::Body(200, QByteArray::fromStdString(bytes));
    // 300000 bytes in 64 KiB pieces arrive over several reads, so the file is written in several
    // parts.
    served.pieceSize = 65536;
    fServer->setReply("/files/Mavrel%202.1.tar", served);
    // A file already exists under the decoded name, which the download must overwrite.
    WriteFile(fDownloads / "Mavrel 2.1.tar", "an old download");
    ScopedTempDir reference;
    WriteFile(reference / "served.bin", bytes);
    chooseEntryWithImage(fServer->url("/files/Mavrel%202.1.tar"));
    // The filename comes from the last path component of the image address, percent-decoded: %20
    // becomes a space.
    EXPECT_EQ(fMonitor->imageFilenameWithType(kUpdateTypeUpdate), "Mavrel 2.1.tar");
    fMonitor->startImageFileDownloadWithType(kUpdateTypeUpdate);
    ASSERT_TRUE(runUntilEnded());
    EXPECT_EQ(fClient.reports.back(), (Report{3, 4, 0, 100}));
    EXPECT_EQ(fMonitor->downloadedFilePathname(), fDownloads / "Mavrel 2.1.tar");
    EXPECT_TRUE(RunShell("cmp '" + (fDownloads / "Mavrel 2.1.tar") + "' '" + (reference / "served.bin") + "'"));
    // Afterwards the folder holds only the final file, so no partial or temporary file is left
    // behind.
    EXPECT_EQ(downloadsFolder(), (std::vector<std::string>{fDownloads / "Mavrel 2.1.tar"}));
}

TEST_F(UpdateDownloadTest, AFailedOrRefusedDownloadLeavesNoFile)
{
    LoopbackReply cut = LoopbackReply::Body(200, QByteArray(100000, 'x'));
    cut.cutAfter = 50000;
    fServer->setReply("/cut.tar", cut);
    fServer->setReply("/installer.tar", LoopbackReply::Body(404, "<html>Not Found</html>"));
    LoopbackReply stall;
    stall.stall = true;
    fServer->setReply("/stall.tar", stall);
    const std::tuple<std::string, int32_t> cases[] = {
        {fServer->url("/cut.tar"), 8},
        {fServer->url("/installer.tar"), 1}, // an error page is never saved as the installer
        {fServer->url("/stall.tar"), 5},
        {fServer->url("/files/.."), 1},
        {fServer->url("/files/%2E%2E"), 1},
        {fServer->url("/files/."), 1},
        {fServer->url("/files/"), 1},
        {fServer->url("/files/a%0Ab.tar"), 1},
        {fServer->url("/files/a%00b.tar"), 1},
        {fServer->url("/files/%2E%2E%2F%2E%2E%2Fescape"), 1}, // decodes to a plain name in the folder
    };
    for (const auto& [address, error] : cases) {
        fClient.reports.clear();
        chooseEntryWithImage(address);
        fMonitor->startImageFileDownloadWithType(kUpdateTypeUpdate);
        ASSERT_TRUE(runUntilEnded()) << address;
        EXPECT_EQ(fClient.reports.back(), (Report{3, 4, error, 100})) << address;
        // Every failing row leaves the download folder empty, including the rows that failed
        // mid-transfer.
        EXPECT_TRUE(downloadsFolder().empty()) << address << ": " << ::testing::PrintToString(downloadsFolder());
    }
    EXPECT_TRUE(FilesMatching(fDownloads.path() + "/../escape").empty());

    // An array under the key passes validation, and its download fails with 1.
    const QByteArray bytes = PlistlibList("dict(" + PythonEntry("2.1") + ", **{'Image File URL': ['a', 'b']})");
    ASSERT_TRUE(fMonitor->handleCurrentVersionsDictionary(QvPlistRead(bytes.constData(), size_t(bytes.size()))));
    fClient.reports.clear();
    fMonitor->startImageFileDownloadWithType(kUpdateTypeUpdate);
    ASSERT_TRUE(runUntilEnded());
    EXPECT_EQ(fClient.reports.back(), (Report{3, 4, 1, 100}));

    // A download folder that is missing.
    fServer->setReply("/fine.tar", LoopbackReply::Body(200, "fine"));
    chooseEntryWithImage(fServer->url("/fine.tar"));
    // A download folder that does not exist ends with 1 and is not created.
    fMonitor->setDownloadDirectoryPathname(fDownloads / "missing");
    fClient.reports.clear();
    fMonitor->startImageFileDownloadWithType(kUpdateTypeUpdate);
    ASSERT_TRUE(runUntilEnded());
    EXPECT_EQ(fClient.reports.back(), (Report{3, 4, 1, 100}));
    EXPECT_TRUE(downloadsFolder().empty());
}

TEST_F(UpdateDownloadTest, CancelWhileConnectingOrReceivingLeavesNoFile)
{
    LoopbackReply stall;
    stall.stall = true;
    fServer->setReply("/stall.tar", stall);
    LoopbackReply slow = LoopbackReply::Body(200, QByteArray(400000, 'y'));
    slow.pieceSize = 1000;
    fServer->setReply("/slow.tar", slow);
    for (const char* path : {"/stall.tar", "/slow.tar"}) {
        fClient.reports.clear();
        chooseEntryWithImage(fServer->url(path));
        fMonitor->startImageFileDownloadWithType(kUpdateTypeUpdate);
        // The slow file waits until the transfer is receiving; the stalled one is cancelled while
        // still connecting.
        if (std::string(path) == "/slow.tar") {
            ASSERT_TRUE(PumpUntil([this] { return fMonitor->state() == kUpdateStateReceiving; }));
        }
        fMonitor->cancelOperation();
        // Cancelling reports Done at once, with error 3, without any pumping.
        ASSERT_TRUE(fClient.ended());
        EXPECT_EQ(fClient.reports.back(), (Report{3, 4, 3, 100})) << path;
        // Pumps for 0.2 s so that any late report from the aborted transfer would show up as a
        // second Done.
        PumpUntil([] { return false; }, 0.2);
        EXPECT_EQ(fClient.finals().size(), 1u) << path;
        EXPECT_TRUE(downloadsFolder().empty()) << path;
    }
}

} // namespace
} // namespace mavrel::test
