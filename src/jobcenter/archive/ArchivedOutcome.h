#pragma once
// How an archive tells what its job did: which stored statuses mean the job passed, and the words
// of a job that passed with a warning (a drive that filled or turned read-only after its copies,
// so a report, checksum list or MHL did not reach it), kept in the record of its report phase.

#include "foundation/QvError.h"
#include "foundation/QvPacket.h"

#include <cstdint>
#include <string>

// In the report phase's frame (see kReportPhaseFrameType) of a job that passed but whose phase
// failed: the words its row gave ("Passed, but ..."). Absent otherwise, and in records of earlier
// versions.
constexpr const char* kReportPhaseWarningKey = "kReportPhaseWarningKey";

// A stored job status that an archive lists as passed: 1 finished, 7 reports and 13 archiving (the
// status a finished job's record is written in); every other one (2, 14, 15 among them) as failed.
inline bool QvArchivedStatusPassed(int64_t status)
{
    return status == 1 || status == 7 || status == 13;
}

// The record of the ended report phase (QvSetReportPhaseFrame) with the warning of a job that
// passed, kept only when there is one.
QvError QvSetEndedReportPhaseFrame(QvPacketRec* packet, QvError phaseCode, const std::string& warning);
