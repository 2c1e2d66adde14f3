#pragma once
// The task made for a source folder: it creates the matching folder under every destination and
// gives it (and its folders up to the task's top folder) the source's modification times. It moves
// no data; it passes the engine's stages like a file task so the engine needs no special case.

#include "jobcenter/engine/JobTask.h"

class JobTaskDirectory : public JobTask
{
public:
    JobTaskDirectory(const std::string& path, JobEngineContext* job, QvError* error,
                     const struct stat* known = nullptr);
    ~JobTaskDirectory() override = default;

    using JobTask::readForVerify;
    using JobTask::runVerifications;
    using JobTask::setupVerify;

    QvError setupCopy(QvCopyToolSetRecV2* record) override;
    bool readWriteForCopy(QvCopyToolSetRecV2* record, QvError* error) override;
    void cleanUpCopy(QvCopyToolSetRecV2* record) override;
    QvError setupVerify(QvVerifyToolSetRec* record, JobTaskPath* path, bool sizesOnly) override;
    bool readForVerify(QvVerifyToolSetRec* record, JobTaskPath* path, bool sizesOnly, unsigned long* bytesRead,
                       QvError* error) override;
    QvError runVerifications() override;
    QvError runSourceIntegrity() override;
};
