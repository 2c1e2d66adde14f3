#pragma once
// The statuses of a job, by themselves: the job sets them, the job list and a job's pages show them.

#include "foundation/ShellServices.h"

constexpr QvStatus kQvStatusNew = 0;
constexpr QvStatus kQvStatusFinished = 1;
constexpr QvStatus kQvStatusErrored = 2;
constexpr QvStatus kQvStatusPreparing = 3;
constexpr QvStatus kQvStatusCopying = 4;
constexpr QvStatus kQvStatusVerifying = 5;
constexpr QvStatus kQvStatusReports = 7;
constexpr QvStatus kQvStatusWaiting = 8;
constexpr QvStatus kQvStatusCleaningUp = 9;
constexpr QvStatus kQvStatusSourceChanges = 10;
constexpr QvStatus kQvStatusSourceIntegrity = 11;
constexpr QvStatus kQvStatusMetadata = 12;
constexpr QvStatus kQvStatusArchiving = 13;
constexpr QvStatus kQvStatusArchivingAfterError = 14;
constexpr QvStatus kQvStatusCancelled = 15;
