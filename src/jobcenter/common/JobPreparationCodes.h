#pragma once
// Codes and alert types of a job's admission checks and source checks.

#include "foundation/QvError.h"
#include "foundation/ShellServices.h"

constexpr QvError kQvJobNothingToCopy = 5;  // no source, or the sweep left no item to copy
constexpr QvError kQvJobNoOffloadPaths = 6; // tasks asked for before the offload folders
constexpr QvError kQvJobSourceMissing = 7;
constexpr QvError kQvJobNoDestinations = 37;
constexpr QvError kQvJobDestinationNotAFolder = 75;
constexpr QvError kQvJobNullSourcePath = 126;
constexpr QvError kQvJobNullOffloadPath = 158;
constexpr QvError kQvJobFolderNotCreated = 170;
constexpr QvError kQvJobNullPath = 191;
constexpr QvError kQvJobNoVolumeMonitor = 209;
constexpr QvError kQvJobNoSuchPreset = 219;
constexpr QvError kQvJobCancelledWhilePreparing = 249;
constexpr QvError kQvJobCannotRun = 250; // a check failed and the user was told why
constexpr QvError kQvJobSourcesChanged = 251;

constexpr QvAlertType kQvAlertSymbolicLinkInSources = 3;
constexpr QvAlertType kQvAlertPathGivenTwice = 19; // as the window's "already in the list"
constexpr QvAlertType kQvAlertNewSourceItems = 25;
constexpr QvAlertType kQvAlertMissingSourceItems = 26;
constexpr QvAlertType kQvAlertStartupVolumeSpace = 27;
constexpr QvAlertType kQvAlertRequiredSpace = 28;
constexpr QvAlertType kQvAlertDestinationMissing = 34;
constexpr QvAlertType kQvAlertDestinationNotWritable = 38; // a file, or a folder that cannot be written to
constexpr QvAlertType kQvAlertChangedSourceFile = 40;      // a file changed during or after its copy
constexpr QvAlertType kQvQuestionSourceIsDestination = 208;
constexpr QvAlertType kQvQuestionSourceHoldsNoFile = 209;

// The start-up volume must keep at least this much free.
constexpr unsigned long long kQvStartupVolumeMinimumSpace = 1073741824ull;
