#pragma once
// What the sequence tests share: the ARRI support started for the test, engine contexts standing
// for jobs, frame files written from the header builder and made into tasks through the ARRI
// format's factory, and the job's generation loop over a list of tasks.

#include "clips/arri/JobTaskFileVideoArri.h"
#include "clips/arri/JobTaskFileVideoArriManager.h"
#include "clips/support/ArriFrameFileBuilder.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/engine/StandaloneEngineContext.h"
#include "jobcenter/volumes/VolumeMonitor.h"
#include "support/RecordingShellServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace arritest {

// A frame of sequence index i: its time code counts the frame, its image carries i as a colour.
inline FrameFileFields SequenceFrame(uint32_t index)
{
    FrameFileFields fields;
    fields.width = fields.aspectWidth = 16;
    fields.height = fields.aspectHeight = 9;
    const uint32_t seconds = index / 24;
    const uint32_t frames = index % 24;
    fields.timeCode = 0x01000000u | (seconds / 10) << 12 | (seconds % 10) << 8 | (frames / 10) << 4 | frames % 10;
    fields.image = {static_cast<uint8_t>(index), static_cast<uint8_t>(255 - index), 128, 0, 0, 0, 0, 0};
    return fields;
}

inline std::string FrameName(const std::string& clip, uint32_t index, const std::string& extension = "ari")
{
    char name[64];
    std::snprintf(name, sizeof name, ".%07u.", index);
    return clip + name + extension;
}

inline std::string FrameTimeCode(uint32_t index)
{
    char text[48];
    std::snprintf(text, sizeof text, "01:00:%02u:%02u", index / 24, index % 24);
    return text;
}

struct TaskDeleter
{
    void operator()(JobTaskFile* task) const { delete task; }
};
using TaskPointer = std::unique_ptr<JobTaskFile, TaskDeleter>;

class ArriSequenceFixture : public ::testing::Test
{
protected:
    ArriSequenceFixture() : fShell(fServices)
    {
        QvError error = kQvNoError;
        fMonitor = std::make_unique<VolumeMonitor>(&error);
        fJobA = std::make_unique<StandaloneEngineContext>("JOB-A", QvSettingsRec{}, QvTemplateRec{}, fMonitor.get());
        fJobB = std::make_unique<StandaloneEngineContext>("JOB-B", QvSettingsRec{}, QvTemplateRec{}, fMonitor.get());
    }
    void SetUp() override { ASSERT_EQ(JobTaskFileVideoArri::initARRISupport(), 0); }
    void TearDown() override
    {
        fTasks.clear();
        if (fSupportStarted)
            JobTaskFileVideoArri::closeARRISupport();
    }

    // Writes frames 0..count-1 of the clip into the folder (created) and returns their paths.
    std::vector<std::string> writeSequence(const std::string& folder, const std::string& clip, uint32_t count,
                                           const std::string& extension = "ari",
                                           const std::function<void(FrameFileFields&)>& change = {})
    {
        mavrel::test::RunShell("mkdir -p '" + folder + "'");
        std::vector<std::string> paths;
        for (uint32_t i = 0; i < count; ++i) {
            FrameFileFields fields = SequenceFrame(i);
            if (change)
                change(fields);
            paths.push_back(folder + "/" + FrameName(clip, i, extension));
            WriteFrameFile(paths.back(), fields);
        }
        return paths;
    }

    // The tasks of the paths, made in a shuffled order through the format's factory.
    void sweep(std::vector<std::string> paths, JobEngineContext* job, uint32_t seed = 7)
    {
        std::shuffle(paths.begin(), paths.end(), std::mt19937(seed));
        for (const std::string& path : paths) {
            QvError error = -99;
            JobTaskFile* task = JobTaskFileVideoArri::formatFactory(path.c_str(), job, &error);
            ASSERT_NE(task, nullptr) << path;
            ASSERT_EQ(error, 0) << path;
            fTasks.emplace_back(task);
        }
    }

    // The job's generation loop: each clip task asks its clip, which generates when it can.
    // Returns the number of generations run.
    int generate(const QvTemplateRec& templateRecord, std::vector<QvError>* codes = nullptr)
    {
        mavrel::test::RunShell("mkdir -p '" + metadataFolder() + "' '" + thumbnailFolder() + "'");
        int generations = 0;
        for (const TaskPointer& task : fTasks) {
            JobTask* clip = task->videoFile();
            if (clip->canReadMetaData() && clip->canCreateThumbnails()) {
                ++generations;
                const QvError code =
                    clip->generateMetaDataAndThumbnails(metadataFolder(), thumbnailFolder(), &templateRecord);
                if (codes != nullptr)
                    codes->push_back(code);
            }
        }
        return generations;
    }

    std::string metadataFolder() const { return fFolder / "metadata"; }
    std::string thumbnailFolder() const { return fFolder / "thumbnails"; }

    mavrel::test::ScopedTempDir fFolder;
    std::shared_ptr<mavrel::test::RecordingShellServices> fServices =
        std::make_shared<mavrel::test::RecordingShellServices>();
    mavrel::test::ScopedShellServices fShell;
    std::unique_ptr<VolumeMonitor> fMonitor;
    std::unique_ptr<StandaloneEngineContext> fJobA;
    std::unique_ptr<StandaloneEngineContext> fJobB;
    std::vector<TaskPointer> fTasks;
    bool fSupportStarted = true;
};

// Every text of the metadata file by its key, as plistutil and Python's plistlib read the file.
inline std::map<std::string, std::string> MetadataTexts(const std::string& path)
{
    const auto text =
        mavrel::test::RunShell("plistutil -i '" + path +
                               "' -f xml | python3 -c \"import plistlib, sys\n"
                               "for p in plistlib.loads(sys.stdin.buffer.read())['kVideoInfomationFrameType']:\n"
                               "    print(p['Key'] + '\\t' + p['Data'])\"");
    std::map<std::string, std::string> texts;
    size_t start = 0;
    while (text && start < text->size()) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos)
            end = text->size();
        const std::string line = text->substr(start, end - start);
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            texts[line.substr(0, tab)] = line.substr(tab + 1);
        start = end + 1;
    }
    return texts;
}

inline QvTemplateRec Template(int32_t reportFormat, int32_t thumbnailOption = 2)
{
    QvTemplateRec record;
    record.reportFormat = reportFormat;
    record.thumbnailOption = thumbnailOption;
    return record;
}

} // namespace arritest
