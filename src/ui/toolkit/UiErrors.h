#pragma once
// Codes of the forms and the tag text field.

#include "foundation/QvError.h"

constexpr QvError kQvFormEmptyTitle = -1;        // a frame without a title; a path row outside a path frame
constexpr QvError kQvFormMissingControl = 2000;  // the row lacks a control its kind needs
constexpr QvError kQvFormIndexOutOfRange = 2001; // an index past the payloads; a frame the packet lacks
constexpr QvError kQvFormTooManyViews = 2002;    // a stack without its expected views
constexpr QvError kQvFormValueMissing = 2005;    // "Data" missing or of the wrong type
constexpr QvError kQvFormNoHeading = 2007;       // a choices row without "Description"
constexpr QvError kQvFormNoDataType = 2010;      // "DataType" missing, unreadable or changed
constexpr QvError kQvFormNoTetheredID = 2011;    // a tethered text row without "TetheredID"
constexpr QvError kQvFormNoRowIdentifier = 2016; // no row identifier; a text row without text "Data"
constexpr QvError kQvFormNoRowView = 2017;       // no row widget for a row
constexpr QvError kQvFormBadNumber = 2019;       // "Data" missing or not a whole number / Boolean
constexpr QvError kQvFormBadChoice = 2020;       // a choice could not be made
constexpr QvError kQvFormBadList = 2021;         // "List" missing, not an array, or not all texts
constexpr QvError kQvFormNoKey = 2022;           // a payload without a text "Key"
constexpr QvError kQvFormNoPathText = 2027;      // path "Data" missing or not text
constexpr QvError kQvFormEmptyPath = 2029;       // an empty path
constexpr QvError kQvFormNotAPathFrame = 2030;   // the add button of a frame without paths
constexpr QvError kQvFormUUIDMismatch = 2033;    // a payload without its UUID, or a row bound to another
constexpr QvError kQvFormMenuItem = 2034;        // a menu item could not be made
constexpr QvError kQvFormNoSelectedRow = 2036;   // no row under the last context click
constexpr QvError kQvFormBrowseCancelled = 2037; // the folder panel was cancelled or ambiguous
constexpr QvError kQvFormNoStackTable = 2038;    // a page without a stack table
constexpr QvError kQvFormNoStack = 2039;         // a stack entry without its stack
constexpr QvError kQvFormNoFrameType = 2040;     // a stack entry without a frame type
constexpr QvError kQvFormNoPayload = 2045;       // a row without a payload
constexpr QvError kQvFormOutsideRows = 2049;     // a click outside the rows; a segment past the end
constexpr QvError kQvFormBadDataType = 2050;     // a DataType no row shows, or a frame without paths
constexpr QvError kQvFormBadPresetEntry = 2067;  // a preset entry that is not an array of payloads
constexpr QvError kQvFormNoPacket = 2070;        // no preset packet
constexpr QvError kQvFormNoColour = 2074;        // a colour is missing
constexpr QvError kQvFormNoPlaceholder = 2076;   // a placeholder without text
constexpr QvError kQvFormNoFont = 2078;          // a font cannot be made
constexpr QvError kQvFormNoImage = 2082;         // an image is missing
constexpr QvError kQvFormNoStoredPayload = 2085; // a row without its stored payload
constexpr QvError kQvFormNoDropItems = 2090;     // a drop without local files
constexpr QvError kQvFormUntranslated = 2098;    // a text key without a translation
constexpr QvError kQvFormNegativeStepper = 2099; // the stepper reports a negative value
constexpr QvError kQvFormNotANumber = 2100;      // typed text that is no whole number
constexpr QvError kQvFormNoTemplate = 2135;      // a row template without a factory
constexpr QvError kQvFormDuplicatePath = 2157;   // the path is already in the set
constexpr QvError kQvFormNoTagView = 2178;       // a tag text row without its tag view
