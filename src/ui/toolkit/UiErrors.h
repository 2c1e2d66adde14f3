#pragma once
// Result codes of the pages, views, forms and windows. One name per code; a code the shell or
// its core already names is used by that name.

#include "shell/ShellErrors.h"

// Codes shared by several places, one name each.
constexpr QvError kQvCannotBeHandled = -1; // a title, timer, tracking area or drop that cannot be handled
constexpr QvError kQvNoPayload = 2045; // a row without its payload or task frame; a value that is not a record or text
constexpr QvError kQvBadDataType = 2050;    // a data or status type no row shows; a control that is not a switch
constexpr QvError kQvNoRows = 2058;         // no rows, or no job identifier
constexpr QvError kQvBadPresetEntry = 2067; // a preset entry that is not an array of payloads; no destination frame
constexpr QvError kQvNoPacket = 2070;       // no preset packet; no question
constexpr QvError kQvPopoverNotMade = 2138; // a pop-over could not be made
constexpr QvError kQvNoDelivery = 2145;     // a volume figure or file-system answer was not delivered
constexpr QvError kQvNoPopover = 2148;      // pop-over missing, or not the one expected
constexpr QvError kQvContentNotMade = 2153; // a pop-over content or page could not be made

// JobVC.
constexpr QvError kQvNoWalkValue = 2044;
constexpr QvError kQvPacketDisagrees = 2132;
// The back end has already told the user (a destination missing, no space).
constexpr QvError kQvUserAlreadyTold = 250;

// JobVCRules.
constexpr QvError kQvNoReportName = 2116;
constexpr QvError kQvReportNameTooLong = 2117;

// JobVCSources.
constexpr QvError kQvNoSize = 2127;
constexpr QvError kQvNoCount = 2128;

// QvSplitViewController.
constexpr QvError kQvNotTwoItems = 2129;

// TaskBox: codes of the row.
constexpr QvError kQvTaskRowPayloadWithoutKey = 2068;

// TaskVC: codes of the page.
constexpr QvError kQvTaskPageNoJobPacket = 2006;

// AboutWindowController.
constexpr QvError kQvAboutNoCopyright = 2172;

// ArchiveBox: codes of the archive row.
constexpr QvError kQvArchiveRowPayloadCount = 2104;
constexpr QvError kQvArchiveRowNoFrame = 2106;

// JobCell: codes of the job row.
constexpr QvError kQvJobCellNoTimeStamps = 2118;
constexpr QvError kQvJobCellDateNotText = 2119;
constexpr QvError kQvJobCellNoEndDate = 2120;
constexpr QvError kQvJobCellNoTimeRemaining = 2123;

// JobList: codes of the job list.
constexpr QvError kQvJobListNoCellData = 2042; // kept for the table; nothing raises it
constexpr QvError kQvJobListRowNotVisible = 2053;

// LogWindowController.
constexpr QvError kQvLogWindowNoText = 2160;

// OffloadDetailsVC.
constexpr QvError kQvOffloadDetailsCounterMissing = 2139;

// PresetVC: codes of the preset editor.
constexpr QvError kQvPresetEditorNoTaskTitle = 2015;
constexpr QvError kQvPresetEditorBadInformation = 2155;

// QvJobArchiveVC: codes of the archive list.
constexpr QvError kQvArchiveListNoCell = 2177;

// ThirdPartySoftwareWindowController.
// The notices could not be read from the resources.
constexpr QvError kQvLicencesNoNotices = 137;

// Forms and the tag text field.
constexpr QvError kQvFormIndexOutOfRange = 2001; // an index past the payloads; a frame the packet lacks
constexpr QvError kQvFormTooManyViews = 2002;    // a stack without its expected views
constexpr QvError kQvFormNoHeading = 2007;       // a choices row without "Description"
constexpr QvError kQvFormNoTetheredID = 2011;    // a tethered text row without "TetheredID"
constexpr QvError kQvFormNoRowIdentifier = 2016; // no row identifier; a text row without text "Data"
constexpr QvError kQvFormNoRowView = 2017;       // no row widget for a row
constexpr QvError kQvFormBadNumber = 2019;       // "Data" missing or not a whole number / Boolean
constexpr QvError kQvFormBadList = 2021;         // "List" missing, not an array, or not all texts
constexpr QvError kQvFormEmptyPath = 2029;       // an empty path
constexpr QvError kQvFormNotAPathFrame = 2030;   // the add button of a frame without paths
constexpr QvError kQvFormUUIDMismatch = 2033;    // a payload without its UUID, or a row bound to another
constexpr QvError kQvFormMenuItem = 2034;        // a menu item could not be made
constexpr QvError kQvFormNoSelectedRow = 2036;   // no row under the last context click
constexpr QvError kQvFormNoStackTable = 2038;    // a page without a stack table
constexpr QvError kQvFormNoStack = 2039;         // a stack entry without its stack
constexpr QvError kQvFormNoFrameType = 2040;     // a stack entry without a frame type
constexpr QvError kQvFormNoFont = 2078;          // a font cannot be made
constexpr QvError kQvFormNoStoredPayload = 2085; // a row without its stored payload
constexpr QvError kQvFormNoDropItems = 2090;     // a drop without local files
constexpr QvError kQvFormNegativeStepper = 2099; // the stepper reports a negative value
constexpr QvError kQvFormNotANumber = 2100;      // typed text that is no whole number
constexpr QvError kQvFormNoTemplate = 2135;      // a row template without a factory
constexpr QvError kQvFormDuplicatePath = 2157;   // the path is already in the set
constexpr QvError kQvFormNoTagView = 2178;       // a tag text row without its tag view

// InfoItemPathRows.
constexpr QvError kMissingPath = -27;
