// A card of movies offloaded through the program's window, as a new user does it: the card added
// with the sources' add button, two folders dropped as destinations, PDF with four thumbnails per
// clip picked with the rows' arrows, Start. The job list shows it passed; its task page marks the
// clip rows as movies; the archive list has its row; and on disk every copy equals its card file,
// each readable clip has its metadata file and four thumbnails, the task records name exactly those
// files and the PDF shows each clip's facts and pictures. A picture of the task page and of the
// report's first page are kept for a person to look at.

#include "MainRoadRig.h"

#include "clips/MovieTestSupport.h"
#include "foundation/QvString.h"
#include "shell/core/Interface.h"
#include "support/OffloadChecks.h"
#include "support/qt/Screenshots.h"
#include "ui/mainpane/JobVC.h"
#include "ui/mainpane/TaskBox.h"
#include "ui/mainpane/TaskTableModel.h"
#include "ui/mainpane/TaskVC.h"
#include "ui/sidebar/ArchiveBox.h"
#include "ui/sidebar/ArchiveCell.h"
#include "ui/sidebar/JobCell.h"
#include "ui/sidebar/QvJobArchiveVC.h"
#include "ui/toolkit/QvTableView.h"

#include <QLabel>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace mavrel::test;

namespace {

QString Text(const char* key)
{
    return QString::fromStdString(QvStringGetLocalizeNSString(key));
}

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class ClipCardThroughTheWindow : public MainRoadRig
{
protected:
    // Each row's icon kind by the row's name, every row scrolled into view in turn.
    static std::map<std::string, TaskBox::IconKind> IconKinds(TaskVC* page)
    {
        std::map<std::string, TaskBox::IconKind> kinds;
        const TaskTableModel& model = *page->model();
        for (int index = 0; index < model.rowCount(); ++index) {
            page->findChild<QListView*>("fTableView")->scrollTo(model.index(index));
            if (!QTest::qWaitFor([&] { return model.box(index) != nullptr && model.box(index)->filled(); }, kRoadWait))
                continue;
            const QModelIndex at = model.index(index);
            EXPECT_FALSE(at.data(kTaskRowIconNameRole).toString().isEmpty()) << index;
            kinds[at.data(kTaskRowHeaderTextRole).toString().toStdString()] = model.box(index)->iconKind();
        }
        page->findChild<QListView*>("fTableView")->scrollToTop();
        return kinds;
    }
};

TEST_F(ClipCardThroughTheWindow, MoviesGetTheirRowsMetadataThumbnailsAndReport)
{
    // The card of the headless test.
    const std::string card = fWork / "CARD";
    const std::vector<std::string> files = MakeMovieCard(card);
    const std::string driveA = fWork / "A";
    const std::string driveB = fWork / "B";
    std::filesystem::create_directories(driveA);
    std::filesystem::create_directories(driveB);
    enlargeWindow(1280, 900);

    // ---- Through the window ----
    JobVC* page = shownJobPage();
    ASSERT_NE(page, nullptr);
    typeJobID(page, QStringLiteral("Clips"));
    addSources(page, {card});
    dropDestinations(page, {driveA, driveB});
    pickWithArrow(page, "kReportFormatKey", QStringLiteral("PDF"));
    pickWithArrow(page, "kThumbnailOptionsKey", Text("kMultiThumbnailPerClipKey"));
    clickNamed(page, "fActionButtonTwo");
    ASSERT_EQ(dialogTypes(), std::vector<int>{});
    ASSERT_EQ(backEndJobs().size(), 1u);
    const std::string uuid = backEndJobs()[0];
    EXPECT_EQ(storedValue(templateFile(), "kThumbnailOptionsKey"), "2");

    // The job list shows it finished.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return row(uuid) != nullptr &&
                   row(uuid)->findChild<QLabel*>(QStringLiteral("fBriefDescription"))->text() == Text("kJobPassed");
        },
        kRoadWait))
        << (row(uuid) != nullptr
                ? row(uuid)->findChild<QLabel*>(QStringLiteral("fBriefDescription"))->text().toStdString()
                : "no row");

    // Its task page (opened by the list) marks the movies, the impostor among them by its name.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shownTaskPage() != nullptr && shownTaskPage()->jobUUID() == std::optional<std::string>(uuid); },
        kRoadWait));
    TaskVC* tasks = shownTaskPage();
    ASSERT_TRUE(everyTaskRowVerified(tasks, files.size()));
    const std::map<std::string, TaskBox::IconKind> kinds = IconKinds(tasks);
    const std::map<std::string, TaskBox::IconKind> expected = {
        {"A001C001.mov", TaskBox::IconKind::kVideo}, {"A001C002.mp4", TaskBox::IconKind::kVideo},
        {"A001C003.MOV", TaskBox::IconKind::kVideo}, {"A001C004.mov", TaskBox::IconKind::kVideo},
        {"clip.Mov", TaskBox::IconKind::kFile},      {"notes.txt", TaskBox::IconKind::kFile},
        {"data.bin", TaskBox::IconKind::kFile},
    };
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(SaveScreenshots(tasks, "ClipCardThroughTheWindow", "task-page").size(), 2u);

    // The archive list has the job's row.
    QvJobArchiveVC* archives = openArchiveList();
    ASSERT_NE(archives, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return archives->findChild<QvTableView*>(QStringLiteral("fArchiveListView"))->numberOfRows() == 1; },
        kRoadWait));
    auto* archiveRow =
        dynamic_cast<ArchiveCell*>(archives->findChild<QvTableView*>(QStringLiteral("fArchiveListView"))->rowView(0));
    ASSERT_TRUE(archiveRow != nullptr && archiveRow->box() != nullptr);
    EXPECT_EQ(archiveRow->box()->findChild<QLabel*>(QStringLiteral("fJobID"))->text(), QStringLiteral("Clips"));
    EXPECT_EQ(archiveRow->box()->findChild<QLabel*>(QStringLiteral("fStatusDisplayString"))->text(),
              Text("kFinalStatus") + ": " + Text("kCompleted"));
    EXPECT_EQ(archiveRow->uuid(), uuid);
    closeArchiveList();

    // ---- On disk ----
    // Every copy equals its source, by cmp and by xxhsum.
    for (const std::string& drive : {driveA, driveB})
        for (const std::string& file : files) {
            const std::string copy = drive + "/CARD/" + file;
            EXPECT_TRUE(RunShell("cmp -s " + ShellQuoted(card + "/" + file) + " " + ShellQuoted(copy))) << copy;
            EXPECT_EQ(ReferenceChecksum(0, copy), ReferenceChecksum(0, card + "/" + file)) << copy;
        }

    // Task.plist through plistutil and plistlib: each task's source, metadata file name and thumbnails.
    const std::string archive = archiveFolder(uuid);
    const std::string records =
        Shell("plistutil -i " + ShellQuoted(archive + "/Task.plist") +
              " -f xml -o - | python3 -c 'import plistlib, sys\n"
              "def walk(node):\n"
              "    if isinstance(node, list):\n"
              "        yield node\n"
              "        for value in node: yield from walk(value)\n"
              "    elif isinstance(node, dict):\n"
              "        for value in node.values(): yield from walk(value)\n"
              "for payloads in walk(plistlib.loads(sys.stdin.buffer.read())):\n"
              "    keys = {p[\"Key\"]: p for p in payloads if isinstance(p, dict) and \"Key\" in p}\n"
              "    if \"kSourcePathKey\" not in keys: continue\n"
              "    line = [keys[\"kSourcePathKey\"][\"Data\"]]\n"
              "    if \"kMetadataFilenameKey\" in keys: line.append(keys[\"kMetadataFilenameKey\"][\"Data\"])\n"
              "    if \"kThumbnailListKey\" in keys: line += keys[\"kThumbnailListKey\"].get(\"List\", [])\n"
              "    print(\"|\".join(line))'");
    std::map<std::string, std::vector<std::string>> bySource;
    for (const std::string& line : Lines(records)) {
        std::vector<std::string> parts;
        std::stringstream stream(line);
        for (std::string part; std::getline(stream, part, '|');)
            parts.push_back(part);
        bySource[parts[0]] = std::vector<std::string>(parts.begin() + 1, parts.end());
    }
    ASSERT_EQ(bySource.size(), files.size()) << records;

    const std::vector<std::string> pdfs = Lines(Shell("find " + ShellQuoted(driveA) + " -name '*.pdf'"));
    ASSERT_EQ(pdfs.size(), 1u);
    const std::string pdfText = Shell("pdftotext -layout " + ShellQuoted(pdfs[0]) + " -");
    std::set<std::string> metadataFiles;
    std::set<std::string> thumbnailFiles;
    for (const ClipFacts& clip : kMovieCardClips) {
        SCOPED_TRACE(clip.name);
        const auto record = bySource.find(card + "/" + clip.name);
        ASSERT_NE(record, bySource.end()) << records;
        ASSERT_EQ(record->second.size(), 5u) << records;
        metadataFiles.insert(record->second[0]);
        const std::string texts = Shell("python3 -c 'import plistlib, sys\n"
                                        "top = plistlib.load(open(sys.argv[1], \"rb\"))\n"
                                        "print(\"|\".join(p[\"Data\"] for p in top[\"kVideoInfomationFrameType\"]))' " +
                                        ShellQuoted(archive + "/metadata/" + record->second[0]));
        EXPECT_EQ(texts.rfind(std::string(clip.rate) + "|" + clip.timecode + "|", 0), 0u) << texts;
        EXPECT_NE(texts.find(std::string("|N/A|") + clip.dimension + "|" + clip.duration + "|" + clip.codec + "|" +
                             card + "/" + clip.name + "|"),
                  std::string::npos)
            << texts;
        for (size_t index = 1; index < 5; ++index) {
            const std::string& thumbnail = record->second[index];
            EXPECT_EQ(thumbnail.rfind(archive + "/thumbnails/", 0), 0u) << thumbnail;
            thumbnailFiles.insert(thumbnail.substr(thumbnail.rfind('/') + 1));
            const std::string kind = Shell("file -b " + ShellQuoted(thumbnail));
            EXPECT_NE(kind.find("JPEG image data"), std::string::npos) << kind;
            EXPECT_NE(kind.find("176x98"), std::string::npos) << kind;
        }
        for (const char* fact : {clip.rate, clip.timecode, clip.duration, clip.codec})
            EXPECT_NE(pdfText.find(fact), std::string::npos) << fact;
    }
    // Exactly those files: the impostor and the plain files have none.
    const std::vector<std::string> metadataListed = Lines(Shell("ls " + ShellQuoted(archive + "/metadata")));
    EXPECT_EQ(std::set<std::string>(metadataListed.begin(), metadataListed.end()), metadataFiles);
    const std::vector<std::string> thumbnailsListed = Lines(Shell("ls " + ShellQuoted(archive + "/thumbnails")));
    EXPECT_EQ(std::set<std::string>(thumbnailsListed.begin(), thumbnailsListed.end()), thumbnailFiles);
    EXPECT_EQ(thumbnailFiles.size(), 12u);
    EXPECT_EQ(bySource[card + "/CLIPS/A001C004.mov"].size(), 1u) << "the impostor: its name, no pictures";
    EXPECT_TRUE(bySource[card + "/CLIPS/clip.Mov"].empty()) << "clip.Mov is a plain file";
    // The PDF embeds four pictures per clip.
    EXPECT_EQ(CountOf(Shell("pdfimages -list " + ShellQuoted(pdfs[0])), " image     176    98 "), 12u);
    // The log names the impostor once; the job still finished, and nothing claims verified that is not.
    const std::string log = Shell("cat " + ShellQuoted(applicationDataFolder()) + "/Logs/*");
    EXPECT_EQ(CountOf(log, "Could not generate metadata/thumbnails for: '" + card + "/CLIPS/A001C004.mov'"), 1u);
    std::string problem;
    const ClaimCheck claims =
        CheckNothingClaimsVerified(ReadArchivedTasks(archive + "/Task.plist", &problem), {driveA, driveB});
    EXPECT_EQ(problem, "");
    EXPECT_EQ(claims.problems, "");
    EXPECT_EQ(dialogTypes(), std::vector<int>{});

    // The report's first page, for a person to look at.
    // Drawn under a name of this process's own and then put in place, so that runs side by side
    // never read each other's half-written picture.
    const std::string pagePicture = ScreenshotFolder("ClipCardThroughTheWindow") + "/report-page";
    const std::string drawn = pagePicture + "." + std::to_string(::getpid());
    ASSERT_TRUE(
        RunShell("pdftoppm -png -r 72 -f 1 -l 1 -singlefile " + ShellQuoted(pdfs[0]) + " " + ShellQuoted(drawn)));
    EXPECT_GT(std::filesystem::file_size(drawn + ".png"), 1000u);
    std::filesystem::rename(drawn + ".png", pagePicture + ".png");
}

} // namespace
