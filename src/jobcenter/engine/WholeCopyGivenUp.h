#pragma once
// Why a copy written whole was given up before it counted (JobTask::giveUpWholeCopy): it is the
// card's file, whole, but the job could not put it on the medium under its final name.

#include <cstdint>

enum class QvWholeCopyGivenUp : uint8_t
{
    kNo,
    kNameNotGiven,      // its final name could not be given
    kFolderNotSynced,   // the folder holding its name could not be synced
    kNotSyncedAfterTime // it could not be synced once its time was given
};
