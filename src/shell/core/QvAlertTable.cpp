// The alert table: each alert type's title and prompt keys and buttons.

#include "shell/core/QvAlertTable.h"

#include "foundation/QvString.h"
#include "jobcenter/common/LocalizedPrompt.h"

#include <algorithm>
#include <array>

namespace {

using Rule = QvCustomPromptRule;

// The only type whose prompt takes an argument. `QvAlertTextsFor` fills it with
// `kReportNameLengthLimit` before looking at the row's rule, so a custom prompt given for type 9
// is never shown.
constexpr QvAlertType kReportNameLengthType = 9;
// Lies inside the question range, but `QvAlertTextsFor` tests it before the range, so it gets
// `kQuit` and `Cancel` rather than `YES` and `NO`.
constexpr QvAlertType kQuitWithActiveJobsType = 205;
// Gets a single `kQuit` button; its row's rule is `kAppended`, so a custom prompt follows the
// localised one.
constexpr QvAlertType kInitialisationErrorType = 301;
// Both bounds are inclusive in `QvDialogIsQuestion`: 200 and 210 are questions, 199 and 211 are
// not.
constexpr QvAlertType kFirstQuestionType = 200;
constexpr QvAlertType kLastQuestionType = 210;
// Questions whose first answer loses what cannot come back (an archive, every archive, a preset, the
// log, a running offload, the running jobs at a quit, the hidden copies a stopped job left), writes
// copies over a card, or offloads a card that may not be mounted.
constexpr std::array<QvAlertType, 9> kQuestionsThatLoseSomething = {200, 201, 202, 203, 205, 206, 208, 209, 210};
// The job page's limit on a report name, which the prompt of type 9 names.
constexpr const char* kReportNameLengthLimit = "50";

// Each row gives the type, title key, prompt key and the rule for a custom prompt. `kIgnored`
// drops it, `kReplaces` shows it instead of the localised prompt, `kAppended` adds it after a
// space. Row -1 is the fallback for types not listed. Lookup is a linear scan where the first
// match wins, so each type appears once, while title and prompt keys are shared by several types.
constexpr std::array kRows = {
    QvAlertRow{-1, "kStandarAlertTitle", "kStandardAlertPrompt", Rule::kIgnored},
    QvAlertRow{0, "kNewJobsMustHaveID", "kInsertIDToField", Rule::kIgnored},
    QvAlertRow{1, "kNoPathProvided", "kPleaseProvideFilesForSources", Rule::kIgnored},
    QvAlertRow{2, "kNoPathProvided", "kPleaseProvideFoldersForDestination", Rule::kIgnored},
    QvAlertRow{3, "kQvAlertTypeWarningSymbolicLinkAddedToSourcesTitle",
               "kQvAlertTypeWarningSymbolicLinkAddedToSourcesPrompt", Rule::kIgnored},
    QvAlertRow{4, "kMaxArchiveValueIncorrect", "kMaxArchiveValueMustBeNumerical", Rule::kIgnored},
    QvAlertRow{5, "kCouldNotCreateReport", "kCouldNotCreateReportPrompt", Rule::kIgnored},
    QvAlertRow{6, "kCouldNotDeleteJobArchive", "kCouldNotDeleteJobArchivePrompt", Rule::kIgnored},
    QvAlertRow{7, "kAutoDeleteJobArchiveTitle", "kAutoDeleteJobArchivePrompt", Rule::kIgnored},
    QvAlertRow{8, "kJobArchiveLoadErrorTitle", "kJobArchiveLoadErrorPrompt", Rule::kIgnored},
    QvAlertRow{9, "kQvAlertTypeWarningReportNameLengthTitle", "kQvAlertTypeWarningReportNameLengthPrompt",
               Rule::kIgnored},
    QvAlertRow{10, "kQvAlertTypeWarningCleanUpTitle", "kQvAlertTypeWarningCleanUpPrompt", Rule::kReplaces},
    QvAlertRow{11, "kQvAlertTypeWarningJobCreationTitle", "kQvAlertTypeWarningJobCreationPrompt", Rule::kIgnored},
    QvAlertRow{12, "kQvAlertTypeWarningVolumeDetailsTitle", "kQvAlertTypeWarningVolumeDetailsPrompt", Rule::kIgnored},
    QvAlertRow{13, "kQvAlertTypeWarningDeleteJobTitle", "kQvAlertTypeWarningDeleteJobPrompt", Rule::kIgnored},
    QvAlertRow{14, "kReportExportPathTitle", "kReportExportPathPrompt", Rule::kIgnored},
    QvAlertRow{15, "kQvAlertTypeWarningNoPresetNameTitle", "kQvAlertTypeWarningNoPresetNamePrompt", Rule::kIgnored},
    QvAlertRow{16, "kQvAlertTypeWarningNoOffloadFolderNameTitle", "kQvAlertTypeWarningNoOffloadFolderNamePrompt",
               Rule::kIgnored},
    QvAlertRow{17, "kPresetDestinationWarningTitle", "kPresetDestinationWarningPrompt", Rule::kIgnored},
    QvAlertRow{18, "kStandarAlertTitle", "kQvAlertTypeWarningCreatePresetFailedPrompt", Rule::kIgnored},
    QvAlertRow{19, "kQvAlertTypeWarningPathAlreadyExistsInStackTitle",
               "kQvAlertTypeWarningPathAlreadyExistsInStackDefaultPrommpt", Rule::kReplaces},
    QvAlertRow{20, "kQvAlertTypeWarningPresetCannotBeActivatedTitle",
               "kQvAlertTypeWarningPresetCannotBeActivatedDefaultPrompt", Rule::kReplaces},
    QvAlertRow{21, "kQvAlertTypeWarningJobCannotBeViewedYetTitle", "kQvAlertTypeWarningJobCannotBeViewedYetPrompt",
               Rule::kIgnored},
    QvAlertRow{22, "kQvAlertTypeWarningSettingSimulationErrorTitle", "kStandardAlertPrompt", Rule::kReplaces},
    QvAlertRow{23, "kQvAlertTypeWarningCannotHandleTwoWarningEventsTitle",
               "kQvAlertTypeWarningCannotHandleTwoWarningEventsPrompt", Rule::kIgnored},
    QvAlertRow{25, "kSourceChangesTitle", "kQvAlertTypeWarningSourcesChangedWithNewItemPrompt", Rule::kReplaces},
    QvAlertRow{26, "kSourceChangesTitle", "kQvAlertTypeWarningSourcesChangedWithMissingItemPrompt", Rule::kReplaces},
    QvAlertRow{27, "kQvAlertTypeWarningMachineStorageSpaceTitle", "kStandardAlertPrompt", Rule::kReplaces},
    QvAlertRow{28, "kQvAlertTypeWarningRequiredStorageSpaceForOffloadTitle", "kStandardAlertPrompt", Rule::kReplaces},
    QvAlertRow{29, "kQvAlertTypeWarningRequiredStorageSpaceForOffloadTitle", "kStandardAlertPrompt", Rule::kReplaces},
    QvAlertRow{30, "kQvAlertTypeWarningCouldNotOpenFeedbackURLTitle",
               "kQvAlertTypeWarningCouldNotOpenFeedbackURLPrompt", Rule::kIgnored},
    QvAlertRow{31, "kReportExportPathTitle", "kQvAlertTypeWarningReportExportPathDoesNotExistPrompt", Rule::kIgnored},
    QvAlertRow{32, "kQvAlertTypeWarningCannotGenerateReportForArchiveTitle",
               "kQvAlertTypeWarningCannotGenerateReportForArchivePrompt", Rule::kIgnored},
    QvAlertRow{33, "kFoundHiddenPathsToIgnoreWarningTitle", "kStandardAlertPrompt", Rule::kReplaces},
    QvAlertRow{34, "kDestinationDoesNotExistTitle", "kStandardAlertPrompt", Rule::kReplaces},
    QvAlertRow{35, "kQvAlertTypeWarningCheckUpdateErrorTitle", "kQvAlertTypeWarningCheckUpdateErrorPrompt",
               Rule::kIgnored},
    QvAlertRow{36, "kQvAlertTypeWarningPresetCannotBeDuplicatedTitle",
               "kQvAlertTypeWarningPresetCannotBeDuplicatedPrompt", Rule::kIgnored},
    QvAlertRow{37, "kQvAlertTypeWarningPathCannotBeOpenedInFinderTitle", "kStandardAlertPrompt", Rule::kReplaces},
    QvAlertRow{38, "kDestinationNotWritableTitle", "kStandardAlertPrompt", Rule::kReplaces},
    QvAlertRow{39, "kJobIDCannotBeUsedTitle", "kStandardAlertPrompt", Rule::kReplaces},
    QvAlertRow{40, "kSourceChangesTitle", "kQvAlertTypeWarningSourceFileChangedPrompt", Rule::kReplaces},
    QvAlertRow{100, "kJobArchiveReportSuccess", "kReportSuccessfullyCreated", Rule::kIgnored},
    QvAlertRow{101, "kJobArchiveDeleteSuccess", "kJobArchiveDeletePrompt", Rule::kIgnored},
    QvAlertRow{102, "kNoUpdatesOrUpgradesTitle", "kNoUpdatesOrUpgradesPrompt", Rule::kIgnored},
    QvAlertRow{200, "kDeletingArchiveWarningTitle", "kDeletingArchiveWarningPrompt", Rule::kIgnored},
    QvAlertRow{201, "kDeletingAllJobArchivesTitlePermission", "kDeletingAllJobArchivesPromptPermission",
               Rule::kIgnored},
    QvAlertRow{202, "kQvAlertTypePermissionDeletePresetTitle", "kQvAlertTypePermissionDeletePresetPrompt",
               Rule::kIgnored},
    QvAlertRow{203, "kQvAlertTypePermissionClearLogFileTitle", "kQvAlertTypePermissionClearLogFilePrompt",
               Rule::kIgnored},
    QvAlertRow{204, "kQvAlertTypePermissionEnableSourceIntegrityErrorInsertionTitle",
               "kQvAlertTypePermissionEnableSourceIntegrityErrorInsertionPrompt", Rule::kIgnored},
    QvAlertRow{205, "kQvAlertTypePermissionTerminatingApplicationTitle", "kStandardAlertPrompt", Rule::kReplaces},
    QvAlertRow{206, "kQvAlertTypePermissionCancelJobTitle", "kQvAlertTypePermissionCancelJobPrompt", Rule::kIgnored},
    QvAlertRow{208, "kQvAlertTypePermissionDestinationToDestiantionOffloadTitle",
               "kDestinationToDestinationOffloadPermissionDefaultPrompt", Rule::kReplaces},
    QvAlertRow{209, "kQvAlertTypePermissionSourceHoldsNoFileTitle", "kSourceHoldsNoFilePermissionDefaultPrompt",
               Rule::kReplaces},
    QvAlertRow{210, "kQvAlertTypePermissionRemoveStoppedJobCopiesTitle", "kStoppedJobCopiesDefaultPrompt",
               Rule::kReplaces},
    QvAlertRow{301, "kQvAlertTypeTerminationInitializationErrorTitle",
               "kQvAlertTypeTerminationInitializationErrorPrompt", Rule::kAppended},
    QvAlertRow{302, "kQvAlertTypeAlreadyRunningTitle", "kQvAlertTypeAlreadyRunningPrompt", Rule::kReplaces},
};

// Keys pass through unchanged, for titles and prompts and for the button labels "OK", "YES", "NO",
// "Cancel" and "kQuit".
std::string Localised(const char* key)
{
    return QvStringGetLocalizeNSString(key);
}

} // namespace

// Returns a copy of the first row with that type. -1 finds the fallback row, and any unlisted type
// gives `std::nullopt`.
std::optional<QvAlertRow> QvAlertRowFor(QvAlertType type)
{
    for (const QvAlertRow& row : kRows)
        if (row.fType == type)
            return row;
    return std::nullopt;
}

// One entry per row in table order, starting with the fallback -1, so callers can walk every type
// the table knows.
std::vector<QvAlertType> QvAlertTableTypes()
{
    std::vector<QvAlertType> types;
    for (const QvAlertRow& row : kRows)
        types.push_back(row.fType);
    return types;
}

// Checks the number only, not the table: 207 counts as a question although no row has that type.
bool QvDialogIsQuestion(QvAlertType type)
{
    return type >= kFirstQuestionType && type <= kLastQuestionType;
}

// 204 is a question but is not in the list, so its dialog keeps the default key buttons of
// `QvAlertTexts`.
bool QvQuestionLosesSomething(QvAlertType type)
{
    return std::find(kQuestionsThatLoseSomething.begin(), kQuestionsThatLoseSomething.end(), type) !=
           kQuestionsThatLoseSomething.end();
}

// Example: type 22 with custom prompt "x" has rule `kReplaces`, giving title
// `kQvAlertTypeWarningSettingSimulationErrorTitle` localised, prompt "x" and one OK button. Type
// 12 with "x" has rule `kIgnored`, so its localised prompt is shown and "x" is dropped.
QvAlertTexts QvAlertTextsFor(QvAlertType type, const std::optional<std::string>& customPrompt)
{
    QvAlertTexts texts;
    std::optional<QvAlertRow> row = QvAlertRowFor(type);
    // From here on, every test uses `row->fType`, which is -1 for an unknown type. An unlisted 207
    // therefore gets the fallback texts, ignores its custom prompt and has one OK button, not YES
    // and NO.
    if (!row) {
        texts.fKnownType = false;
        row = QvAlertRowFor(-1);
    }
    texts.fTitle = Localised(row->fTitleKey);
    // Type 9 is matched before the rule test: the prompt comes from `QvLocalizedPrompt` with the
    // single argument "50".
    if (row->fType == kReportNameLengthType)
        texts.fPrompt = QvLocalizedPrompt(row->fPromptKey, {kReportNameLengthLimit});
    else if (row->fRule == Rule::kReplaces && customPrompt)
        texts.fPrompt = *customPrompt;
    else
        texts.fPrompt = Localised(row->fPromptKey);
    // Type 301 with custom prompt "disk full" gives the localised prompt, a space, then "disk
    // full". Without a custom prompt the localised prompt stands alone.
    if (row->fRule == Rule::kAppended && customPrompt)
        texts.fPrompt += " " + *customPrompt;

    // Must precede the question test, since 205 is within 200..210 and would otherwise get `YES`
    // and `NO`.
    if (row->fType == kQuitWithActiveJobsType) {
        texts.fButtons = {Localised("kQuit"), Localised("Cancel")};
    } else if (QvDialogIsQuestion(row->fType)) {
        texts.fButtons = {Localised("YES"), Localised("NO")};
    } else if (row->fType == kInitialisationErrorType) {
        texts.fButtons = {Localised("kQuit")};
    } else {
        texts.fButtons = {Localised("OK")};
    }
    // Return and the keyboard both start on the safe answer; the other is reached by Tab.
    if (QvQuestionLosesSomething(row->fType)) {
        texts.fReturnKeyButton = 2;
        texts.fKeyboardButton = 2;
    }
    return texts;
}
