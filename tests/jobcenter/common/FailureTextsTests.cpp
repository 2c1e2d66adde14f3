// The failure words as the window shows them, from what a job recorded: a drive or card is named by
// its volume name with the path in brackets, or by its folder's path alone where it has no name (never
// the same path twice); a card that answers with a reason of its own during the final check is told
// by that reason; a failed job's line names every destination, also one without a verified copy, and
// lists what the job left there; a passed job's line names each drive that lacks reports, which
// ones and why; items removed from a card or new on it are named, a few, and counted.

#include "jobcenter/common/FailureTexts.h"

#include "foundation/QvPathCodes.h"
#include "foundation/QvString.h"
#include "jobcenter/archive/reports/Reporter.h"
#include "jobcenter/common/JobPreparationCodes.h"
#include "jobcenter/engine/JobTask.h"
#include "jobcenter/jobs/Job.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace mavrel::test {
namespace {

using Side = QvFailurePlace::Side;

QvFailurePlace Place(QvError code, Side side, const std::string& path, const std::string& folder,
                     const std::string& volumeName, int systemError)
{
    QvFailurePlace place;
    place.code = code;
    place.side = side;
    place.path = path;
    place.folder = folder;
    place.volumeName = volumeName;
    place.systemError = systemError;
    return place;
}

TEST(FailureTexts, ASentenceNamesTheDriveAndEachPathOnce)
{
    struct Case
    {
        const char* name;
        QvFailurePlace place;
        const char* words;
    };
    // The card is marked both gone and in its final check, with no system error, and the expected
    // sentence reports only that it was unmounted or removed, with the folder path in brackets.
    QvFailurePlace goneInCheck = Place(kQvJobSourcesChanged, Side::kSource, "/media/CARD", "/media/CARD", "CARD", 0);
    goneInCheck.volumeGone = true;
    goneInCheck.duringFinalCheck = true;
    // Each following place is copied from the one before, so it differs only in the fields set
    // after the copy. This one keeps volumeGone set, yet its expected sentence gives the ENOTCONN
    // message instead of the unmounted wording.
    QvFailurePlace pulledInCheck = goneInCheck;
    pulledInCheck.code = kQvWalkFolderCannotBeOpened;
    pulledInCheck.systemError = ENOTCONN;
    // Clearing volumeGone and giving EIO yields the same "could not be read during its final
    // check" form, so that wording follows the error and the final check, not whether the volume
    // vanished.
    QvFailurePlace unreadInCheck = pulledInCheck;
    unreadInCheck.volumeGone = false;
    unreadInCheck.systemError = EIO;
    // With duringFinalCheck off, "during its final check" drops out, and the bracket shows the
    // file's path instead of the card's.
    QvFailurePlace pulledInCopy = pulledInCheck;
    pulledInCopy.duringFinalCheck = false;
    pulledInCopy.code = kQvTaskShortRead;
    pulledInCopy.path = "/media/CARD/A001.mov";
    // ENOSPC reads as "is full" and EROFS or EIO as "could not be written". A drive with a volume
    // name is followed by the failing path in brackets. Without a volume name, the folder is named
    // first and the path is bracketed only when it differs from the folder. With an empty folder,
    // the path stands alone.
    const Case cases[] = {
        {"a named drive and a file on it",
         Place(kQvTaskDestinationWriteFailed, Side::kDestination, "/media/SHUTTLE/DAY1/A001.mov", "/media/SHUTTLE",
               "SHUTTLE", ENOSPC),
         "SHUTTLE is full: No space left on device (/media/SHUTTLE/DAY1/A001.mov)"},
        {"a named drive, the folder chosen",
         Place(kQvTaskDestinationWriteFailed, Side::kDestination, "/media/SHUTTLE", "/media/SHUTTLE", "SHUTTLE",
               ENOSPC),
         "SHUTTLE is full: No space left on device (/media/SHUTTLE)"},
        {"a folder without a volume name, the folder chosen",
         Place(kQvTaskDestinationWriteFailed, Side::kDestination, "/srv/offload", "/srv/offload", "", ENOSPC),
         "/srv/offload is full: No space left on device"},
        {"a folder without a volume name and a file in it",
         Place(kQvTaskDestinationWriteFailed, Side::kDestination, "/srv/offload/CARD/A001.mov", "/srv/offload", "",
               EROFS),
         "/srv/offload could not be written: Read-only file system (/srv/offload/CARD/A001.mov)"},
        {"a path that lies in no folder the user chose",
         Place(kQvTaskDestinationWriteFailed, Side::kDestination, "/elsewhere", "", "", EIO),
         "/elsewhere could not be written: Input/output error"},
        {"a card unmounted during its final check", goneInCheck,
         "CARD was unmounted or removed during its final check (/media/CARD)"},
        {"a card pulled during its final check", pulledInCheck,
         "CARD could not be read during its final check: Transport endpoint is not connected (/media/CARD)"},
        {"a card that fails during its final check", unreadInCheck,
         "CARD could not be read during its final check: Input/output error (/media/CARD)"},
        {"a card pulled during the copy", pulledInCopy,
         "CARD could not be read: Transport endpoint is not connected (/media/CARD/A001.mov)"},
        // The folder another program held is named, not the copy's path.
        {"a folder another program holds",
         Place(kQvTaskFolderHeld, Side::kDestination, "/media/SHUTTLE/DAY1/CARD/A001.mov", "/media/SHUTTLE", "SHUTTLE",
               0),
         "SHUTTLE: the copy could not be given its name, because another program holds its folder "
         "/media/SHUTTLE/DAY1/CARD locked"},
    };
    // The case name is streamed into each expectation, so a mismatch reports which case broke
    // while the loop goes on through the rest.
    for (const Case& test : cases)
        EXPECT_EQ(QvFailureSentence(test.place), test.words) << test.name;
}

// A copy its verification found wrong is told with where it lies now: under the hidden name it was
// moved to, there but with its folder unsynced, or still under its name when it could not be moved.
TEST(FailureTexts, ACopyFoundWrongIsToldWhereItLiesNow)
{
    struct Case
    {
        const char* name;
        bool setAside;
        const char* hiddenName;
        int setAsideError;
        const char* words;
    };
    // setAside, hiddenName and setAsideError together choose the tail. Not set aside adds nothing.
    // A hidden name with no error says where the copy lies. A hidden name with an error says the
    // move was not synced. An error with an empty hidden name says the copy was not moved.
    const Case cases[] = {
        {"not moved yet", false, "", 0,
         "The copy on SHUTTLE did not pass its verification: Input/output error (/media/SHUTTLE/CARD/A001.mov)"},
        {"moved", true, ".A001.mov.1F2E.partial", 0,
         "The copy on SHUTTLE did not pass its verification: Input/output error; it was moved off its name and now "
         "lies under the hidden name '.A001.mov.1F2E.partial' (/media/SHUTTLE/CARD/A001.mov)"},
        {"moved, its folder not synced", true, ".A001.mov.1F2E.partial", EIO,
         "The copy on SHUTTLE did not pass its verification: Input/output error; it was moved off its name to the "
         "hidden name '.A001.mov.1F2E.partial', but the move could not be synced to the drive: Input/output error "
         "(/media/SHUTTLE/CARD/A001.mov)"},
        {"not moved", true, "", EROFS,
         "The copy on SHUTTLE did not pass its verification: Input/output error; it could not be moved off its "
         "name: Read-only file system (/media/SHUTTLE/CARD/A001.mov)"},
    };
    for (const Case& test : cases) {
        // Every case starts from the same place with EIO as the verification error, so the opening
        // clause and the bracketed path are identical in all four expectations.
        QvFailurePlace place = Place(kQvTaskCopyReadBackFailed, Side::kDestination, "/media/SHUTTLE/CARD/A001.mov",
                                     "/media/SHUTTLE", "SHUTTLE", EIO);
        place.setAside = test.setAside;
        place.hiddenName = test.hiddenName;
        place.setAsideError = test.setAsideError;
        EXPECT_EQ(QvFailureSentence(place), test.words) << test.name;
    }
}

TEST(FailureTexts, AFailedJobsLineNamesEveryDestinationAndWhatItLeft)
{
    // RAID's counts of 3 and 3 with TXT and MHL written read "holds every copy, verified, with its
    // TXT report and MHL file". FULL's 3 and 0 read "holds no verified copy", and its two failed
    // formats become the closing "could not be written to FULL" sentence. The folder's 3 and 2
    // read "holds 2 of 3 copies, verified".
    QvDestinationOutcome raid{"RAID", 3, 3, {kQvReportFormatTXT, kQvReportFormatMHL}, {}};
    QvDestinationOutcome full{"FULL", 3, 0, {}, {kQvReportFormatTXT, kQvReportFormatMHL}};
    QvDestinationOutcome folder{"/srv/offload", 3, 2, {}, {}};
    // A leftover entry with a count of 0 and two empty lists is written as "nothing.", so a
    // destination that left nothing is still named.
    QvLeftovers raidLeft{"RAID", "/media/RAID", 0, {}, {}};
    // The count of 1 becomes "whole copies under their names, not verified: 1". The two sized
    // entries are counted as unfinished hidden copies. The last entry is counted and later marked
    // "failed its verification". Each entry is listed on an indented line with its size, including
    // the one of zero bytes.
    QvLeftovers fullLeft{"FULL",
                         "/media/FULL",
                         1,
                         {{"CARD/.c.bin.1F2E.partial", 64u << 20}, {"CARD/.d.bin.3A4B.partial", 0}},
                         {{"CARD/.e.bin.1F2E.partial", 1000}}};
    // An empty drive name makes the leftover line start with the path alone, not with a duplicate
    // "/srv/offload (/srv/offload)".
    QvLeftovers folderLeft{"", "/srv/offload", 1, {}, {}};
    const std::string reason = "FULL is full: No space left on device (/media/FULL)";

    // Sizes are spliced in through QvStringGetByteConvertedNSString, so this expectation holds
    // whatever format that function gives. Destinations appear in the order passed, both in the
    // summary sentences and in the leftover lines.
    EXPECT_EQ(QvFailedJobLine(reason, {raid, full, folder}, {raidLeft, fullLeft, folderLeft}),
              "Failed: FULL is full: No space left on device (/media/FULL). RAID holds every copy, verified, with its "
              "TXT report and MHL file. FULL holds no verified copy. /srv/offload holds 2 of 3 copies, verified. The "
              "TXT report and MHL file could not be written to FULL.\n"
              "Nothing was deleted; what the job left at each destination:\n"
              "RAID (/media/RAID): nothing.\n"
              "FULL (/media/FULL): whole copies under their names, not verified: 1; unfinished copies under hidden "
              "names: 2; copies that failed verification, moved to hidden names: 1.\n"
              "    CARD/.c.bin.1F2E.partial, " +
                  QvStringGetByteConvertedNSString(64u << 20) + "\n    CARD/.d.bin.3A4B.partial, " +
                  QvStringGetByteConvertedNSString(0) + "\n    CARD/.e.bin.1F2E.partial, " +
                  QvStringGetByteConvertedNSString(1000) + ", failed its verification" +
                  "\n/srv/offload: whole copies under their names, not verified: 1.");

    // Every copy verified and nothing left (the card failed its final check): nothing more to list.
    QvDestinationOutcome both{"RAID", 2, 2, {}, {}};
    // When every outcome is fully verified and every leftover is empty, the line collapses to the
    // reason plus "Every copy was verified.", with no per-destination sentences or leftover list.
    // The same outcome passed twice is accepted.
    EXPECT_EQ(QvFailedJobLine("CARD could not be read", {both, both}, {raidLeft, raidLeft}),
              "Failed: CARD could not be read. Every copy was verified.");
}

TEST(FailureTexts, APassedJobsLineNamesEachDriveWithoutItsProofAndWhy)
{
    QvMissedReports readOnly;
    readOnly.drive = "SHUTTLE_2";
    readOnly.reports = {kQvReportFormatPDF, kQvReportFormatMHL};
    // The folder is empty, so the entry's drive field supplies the name and the failing path goes
    // in brackets after the error message.
    readOnly.why = Place(kQvReportShortWrite, Side::kDestination, "/media/SHUTTLE_2/Day1_Reports", "", "", EROFS);
    EXPECT_EQ(QvPassedWithoutProofLine({readOnly}),
              "Passed, but SHUTTLE_2 did not receive its PDF report and MHL file: Read-only file system "
              "(/media/SHUTTLE_2/Day1_Reports). Make Reports Again can write them.");

    // kQvNoError with volumeGone set gives "it was unmounted or replaced during the job", with no
    // path in brackets.
    QvMissedReports gone;
    gone.drive = "/srv/offload";
    gone.reports = {kQvReportFormatChecksumList};
    gone.why = Place(kQvNoError, Side::kDestination, "/srv/offload", "", "", 0);
    gone.why.volumeGone = true;
    // With no path and no system error, the sentence falls back to the code's own description. The
    // expectation calls QvErrorGetDescription, so that wording is not fixed by this test.
    QvMissedReports notMade;
    notMade.drive = "RAID";
    notMade.reports = {kQvReportFormatTXT};
    notMade.why = Place(kQvReportShortWrite, Side::kUnknown, "", "", "", 0);
    // The entries are joined with "; " in the order given, and "Make Reports Again can write
    // them." appears once at the end.
    EXPECT_EQ(QvPassedWithoutProofLine({readOnly, gone, notMade}),
              "Passed, but SHUTTLE_2 did not receive its PDF report and MHL file: Read-only file system "
              "(/media/SHUTTLE_2/Day1_Reports); /srv/offload did not receive its checksum list: it was unmounted or "
              "replaced during the job; RAID did not receive its TXT report: " +
                  std::string(QvErrorGetDescription(kQvReportShortWrite)) + ". Make Reports Again can write them.");
    // An empty list gives an empty string rather than a bare "Passed, but".
    EXPECT_EQ(QvPassedWithoutProofLine({}), "");
}

TEST(FailureTexts, ACancelledJobsLineNamesAFolderWithoutAVolumeNameOnce)
{
    // A cancelled job uses the same "Nothing was deleted" leftover listing as a failed one, and
    // again names a folder without a volume name just once.
    EXPECT_EQ(QvCancelledJobLine({{"", "/srv/offload", 0, {{"CARD/.a.bin.0A1B.partial", 10}}, {}}}),
              "Cancelled. Nothing was deleted; what the job left at each destination:\n/srv/offload: unfinished copies "
              "under hidden names: 1.\n    CARD/.a.bin.0A1B.partial, " +
                  QvStringGetByteConvertedNSString(10));
}

// Items removed from a card or new on it: one is named alone; a few are all named; beyond five the
// first five are named and the rest counted.
TEST(FailureTexts, ChangedSourceItemsAreNamedAFewAndCounted)
{
    using Change = QvSourceItemsChange;
    struct Row
    {
        size_t count;
        Change change;
        std::string words;
    };
    // One item uses singular wording with no count. Two or three are all named, joined with commas
    // and a final "and". Seven name the first five and add "and 2 more". A count of 0 yields an
    // empty string.
    const Row rows[] = {
        {1, Change::kRemovedAfterCopy, "CARD/f1.bin was removed from CARD after its copy."},
        {3, Change::kRemovedAfterCopy,
         "3 items were removed from CARD after their copy: CARD/f1.bin, CARD/f2.bin and CARD/f3.bin."},
        {7, Change::kRemovedAfterCopy,
         "7 items were removed from CARD after their copy: CARD/f1.bin, CARD/f2.bin, CARD/f3.bin, CARD/f4.bin, "
         "CARD/f5.bin and 2 more."},
        {1, Change::kRemovedBeforeCopy, "CARD/f1.bin was removed from CARD before it was copied."},
        {2, Change::kRemovedBeforeCopy,
         "2 items were removed from CARD before they were copied: CARD/f1.bin and CARD/f2.bin."},
        {1, Change::kAdded, "CARD/f1.bin appeared on CARD after the job was prepared and was not copied."},
        {2, Change::kAdded,
         "2 items appeared on CARD after the job was prepared and were not copied: CARD/f1.bin and CARD/f2.bin."},
        {0, Change::kRemovedAfterCopy, ""},
    };
    for (const Row& row : rows) {
        // A fresh set of names is built for each row, CARD/f1.bin up to the row's count, so the
        // rows do not add to one another's lists.
        QvChangedSourceItems items{"CARD", {}};
        for (size_t index = 1; index <= row.count; ++index)
            items.names.push_back("CARD/f" + std::to_string(index) + ".bin");
        EXPECT_EQ(QvChangedSourceItemsSentence(items, row.change), row.words);
    }
}

} // namespace
} // namespace mavrel::test
