#pragma once
// The words the window shows for a job's failures and what it leaves: composed here, in one place,
// from the localisation table and from what the job recorded where each failure was raised (which
// path, on which drive or card, the system's reason). The job gathers the records (JobOutcome.cpp);
// these functions only put them into words, so a new code needs one row in the table of wordings
// (FailureTexts.cpp), its description in the table and nothing else.

#include "foundation/QvError.h"
#include "jobcenter/archive/ArchivedRecords.h"
#include "jobcenter/engine/WholeCopyGivenUp.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Payloads the job center adds to the packets it builds for the window only (never to an archive):
// - "kFailureDescriptionKey" (string): a failed task's failure in words, in the task frame the task
//   page reads; a failed job's, or what a passed job's drives lack, in the "kErrorCodeFrameType"
//   frame of the job list's row packet.
// - "kJobResultFrameType" / "kJobResultLineKey" (string): the line the job's page shows above its
//   rows (why it failed and what holds and what it left, which drive of a passed job lacks which
//   reports, what a cancel left, folders a card went to under another name), in the job packet the
//   job's pages read; only when there is something to say.
constexpr const char* kFailureDescriptionKey = "kFailureDescriptionKey";
constexpr const char* kJobResultFrameType = "kJobResultFrameType";
constexpr const char* kJobResultLineKey = "kJobResultLineKey";

// Where one failure was raised, as the job knows it.
struct QvFailurePlace
{
    enum class Side
    {
        kUnknown, // the code alone is known (a preparation step, a report phase)
        kSource,
        kDestination,
    };
    QvError code = kQvNoError;
    Side side = Side::kUnknown;
    std::string path;              // the file or folder it failed on
    std::string folder;            // the source or destination the user chose that holds it ("" unknown)
    std::string volumeName;        // the drive or card that path lies on ("" when it has no name)
    bool volumeGone = false;       // that drive or card was unmounted, removed or replaced during the job
    bool duringFinalCheck = false; // raised while the job checked its sources after the copy
    int systemError = 0;           // errno of the call that failed; 0 when none did (a short file, a mismatch)
    // A copy its verification found wrong, once the job tried to move it off its name: the hidden
    // name it now lies under ("" when it could not be moved and keeps its name), and the system's
    // reason of the failed move or, for a copy moved, of its folder's failed sync (0 when none).
    bool setAside = false;
    std::string hiddenName;
    int setAsideError = 0;
};

// How the words name a drive or card: by its volume name, or, where it has none (a folder on the
// system disk), by the path of the folder the user chose; each path is named once.
std::string QvDriveName(const std::string& volumeName, const std::string& folder);

// One sentence: the drive or card, what happened and the system's reason, then the path
// ("SHUTTLE is full: No space left on device (/media/SHUTTLE/DAY1/A001.mov)"); the path is left out
// where it is what names the drive ("/srv/offload is full: No space left on device").
std::string QvFailureSentence(const QvFailurePlace& place);

// The display name of a report format ("PDF report", "MHL file").
std::string QvReportDisplayName(QvReportFormat format);
// "<reports> could not be written to <drive>." for the reports the drive lacks; "" for none.
std::string QvReportsMissingSentence(const std::vector<QvReportFormat>& missing, const std::string& drive);

// A copy written whole that the job gave up under its hidden name (JobTaskPath::givenUpWhole): the
// card's file, whole, that did not take its name.
struct QvUnnamedCopy
{
    std::string name; // the hidden name, below the destination folder
    uint64_t size = 0;
    QvWholeCopyGivenUp why = QvWholeCopyGivenUp::kNameNotGiven;
    int systemError = 0;   // the system's reason, 0 when none
    bool verified = false; // its verification had found it equal to the source
};

// Why a whole copy did not take its name, in words ("its folder could not be synced (Input/output
// error)").
std::string QvUnnamedCopyReason(QvWholeCopyGivenUp why, int systemError);

// A folder holding the job's copies that was removed or renamed while the job ran.
struct QvVanishedFolder
{
    std::string folder; // where it was, below the destination folder
    std::string now;    // where it lies now (renamed in the folder above it), "" when it is gone
    size_t copies = 0;  // the job's copies it held that the job leaves
};

// What a job left at one destination: copies written whole under their names but not verified,
// unfinished copies under hidden temporary names, and copies that failed their verification, moved
// off their names to hidden ones; copies written whole that did not take their names; the folders
// of the copies that were removed or renamed while the job ran.
struct QvLeftovers
{
    std::string volumeName; // "" when the drive has no name
    std::string folder;     // the destination folder the copies went into
    size_t wholeCopies = 0; // copies written whole under their names but not verified
    std::vector<std::pair<std::string, uint64_t>> temporaryFiles; // hidden names (below `folder`) and sizes
    std::vector<std::pair<std::string, uint64_t>> wrongCopies;    // the same, of the copies found wrong
    // The same, of the copies written whole that keep their hidden names until verified (read back,
    // a copy takes its name only then).
    std::vector<std::pair<std::string, uint64_t>> unverifiedCopies = {};
    std::vector<QvUnnamedCopy> unnamedCopies = {};
    // Copies found in a renamed folder are listed above by their names there; those in a folder
    // that is gone are counted here alone.
    std::vector<QvVanishedFolder> vanishedFolders = {};
};

// One destination of an ended job, for the line of a failed job.
struct QvDestinationOutcome
{
    std::string drive;   // see QvDriveName
    size_t copies = 0;   // files the job was to copy there
    size_t verified = 0; // of them, verified there
    // The reports the job made and that reached this destination, and those that did not (both
    // empty when the job never came to its reports).
    std::vector<QvReportFormat> reportsReceived;
    std::vector<QvReportFormat> reportsMissing;
};
// "Failed: <reason>. " then what holds: every copy verified, or per destination how many copies it
// holds verified (none, some, every one) and with which reports, and which reports each destination
// lacks. Where a destination holds an unverified or unfinished copy, one line per destination with
// what the job left there (as a cancelled job's line lists it).
std::string QvFailedJobLine(const std::string& reason, const std::vector<QvDestinationOutcome>& destinations,
                            const std::vector<QvLeftovers>& left);

// "Cancelled: nothing was deleted." then one line per destination with its whole unverified copies,
// its unfinished copies and its copies found wrong (hidden name and size each); without
// destinations, that nothing was written to them.
std::string QvCancelledJobLine(const std::vector<QvLeftovers>& destinations);

// The reports and lists a passed job's drive did not receive, and the first failure that kept one
// of them from it.
struct QvMissedReports
{
    std::string drive; // see QvDriveName
    std::vector<QvReportFormat> reports;
    QvFailurePlace why; // the output folder it failed on and the system's reason; the code alone
                        // when the report could not be made at all
};
// "Passed, but <drive> did not receive its <reports>: <reason> (<folder>). Make Reports Again can
// write them.", one clause per drive; "" for none.
std::string QvPassedWithoutProofLine(const std::vector<QvMissedReports>& drives);

// Items the check after the copy found removed from one card, or new on it.
struct QvChangedSourceItems
{
    std::string drive;              // see QvDriveName
    std::vector<std::string> names; // each as the card's folder and the path below it, in sweep order
};
// What happened to them.
enum class QvSourceItemsChange
{
    kRemovedAfterCopy,  // removed once some copy of each was written
    kRemovedBeforeCopy, // removed before any copy of each was written
    kAdded,             // new since the job was prepared, never copied
};
// "3 items were removed from CARD after their copy: CARD/A.MOV, CARD/B.MOV and CARD/C.MOV." with
// the first few named and how many more there are, in the words of the change. "" for none.
std::string QvChangedSourceItemsSentence(const QvChangedSourceItems& items, QvSourceItemsChange change);

// A card's folder that went to another name at a destination because its own name was taken.
struct QvRenamedFolder
{
    std::string wanted; // the folder's own name
    std::string used;   // the name it got ("<card>_1")
    std::string drive;  // see QvDriveName
};
// One sentence per renamed folder; "" for none.
std::string QvRenamedFoldersText(const std::vector<QvRenamedFolder>& folders);

// "The copies on <drive> were read back from this computer's memory, not from the drive: ..." with
// the device that could not be opened to clear that memory, the system's reason, and how the user
// checks the drive itself (reconnect it, then check its MHL or checksum list).
std::string QvMemoryReadBackSentence(const std::string& drive, const std::string& device, int systemError);
