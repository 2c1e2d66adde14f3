// The builder of a finished job's archive folder from a compact description.

#include "ArchiveFixture.h"

#include "foundation/CFUtilities.h"
#include "foundation/QvDateTime.h"
#include "foundation/QvPacketPlist.h"
#include "foundation/QvStoredText.h"
#include "jobcenter/archive/ArchivedOutcome.h"
#include "jobcenter/archive/ArchivedRecords.h"
#include "jobcenter/archive/RawBytesKeys.h"
#include "jobcenter/common/JobPacketBuilder.h"
#include "jobcenter/engine/QvChecksum.h"

#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <utility>

namespace mavrel::test {

namespace {

constexpr const char* kStoredDateFormat = "%Y-%m-%d %H:%M:%S";

// Every fixture step funnels its error code through here, so the first nonzero code aborts the
// whole build with a runtime_error that names the step and the code.
void Check(QvError code, const std::string& what)
{
    if (code != 0)
        throw std::runtime_error("archive fixture: " + what + " failed with " + std::to_string(code));
}

std::string StoredDate(double time)
{
    QvError code = 0;
    // The returned text is heap-allocated by the date call and freed below once it has been copied
    // into the std::string.
    char* text = QvDateTimeCreateStringForTime(kStoredDateFormat, &code, time);
    Check(code, "date text");
    std::string result(text);
    std::free(text);
    return result;
}

QvPayloadRec* NewPayload(const char* key, QvDataType type)
{
    QvError code = 0;
    QvPayloadRec* payload = QvPayloadCreate(type, &code);
    Check(code, "payload");
    Check(QvPayloadSetKey(payload, key), std::string("key ") + key);
    return payload;
}

void Add(QvFrameRec* frame, QvPayloadRec* payload)
{
    Check(QvFrameAddPayload(frame, payload), std::string("adding ") + payload->fKey);
}

void AddString(QvFrameRec* frame, const char* key, const std::string& text, QvDataType type = kQvDataTypeString)
{
    QvPayloadRec* payload = NewPayload(key, type);
    // The stored length counts the terminating NUL, so "abc" is stored as 4 bytes.
    Check(QvPayloadSetData(payload, text.c_str(), text.size() + 1), key);
    Add(frame, payload);
}

void AddInteger(QvFrameRec* frame, const char* key, int32_t value)
{
    QvPayloadRec* payload = NewPayload(key, kQvDataTypeInteger);
    Check(QvPayloadSetIntegerData(payload, value), key);
    Add(frame, payload);
}

void AddBoolean(QvFrameRec* frame, const char* key, bool value)
{
    QvPayloadRec* payload = NewPayload(key, kQvDataTypeBoolean);
    Check(QvPayloadSetBooleanData(payload, value), key);
    Add(frame, payload);
}

void AddULongLong(QvFrameRec* frame, const char* key, uint64_t value, QvDataType type = kQvDataTypeULongLong)
{
    QvPayloadRec* payload = NewPayload(key, type);
    // The payload holds the 8 raw bytes of the value; the type argument lets the same helper write
    // LongLong fields, as the offload sizes in Job.plist do.
    Check(QvPayloadSetData(payload, &value, sizeof value), key);
    Add(frame, payload);
}

void AddStringList(QvFrameRec* frame, const char* key, const std::vector<std::string>& texts)
{
    // At least one slot is allocated, so the array handed to QvListCreate is a real allocation
    // even for an empty list; each element is a strdup copy, and free is given as the list's
    // element release function.
    void** elements = static_cast<void**>(std::calloc(texts.empty() ? 1 : texts.size(), sizeof(void*)));
    for (size_t i = 0; i < texts.size(); ++i)
        elements[i] = strdup(texts[i].c_str());
    QvError code = 0;
    QvListRec* list = QvListCreate(kQvDataTypeString, elements, uint32_t(texts.size()), free, &code);
    Check(code, key);
    QvPayloadRec* payload = NewPayload(key, kQvDataTypeChoice);
    Check(QvPayloadSetIntegerData(payload, 0), key);
    Check(QvPayloadSetList(payload, list), key);
    Add(frame, payload);
}

void AddSizeList(QvFrameRec* frame, const char* key, const std::vector<uint64_t>& sizes)
{
    void** elements = static_cast<void**>(std::calloc(sizes.empty() ? 1 : sizes.size(), sizeof(void*)));
    for (size_t i = 0; i < sizes.size(); ++i)
        elements[i] = reinterpret_cast<void*>(static_cast<uintptr_t>(sizes[i]));
    QvError code = 0;
    QvListRec* list = QvListCreate(kQvDataTypeULongLong, elements, uint32_t(sizes.size()), nullptr, &code);
    Check(code, key);
    QvPayloadRec* payload = NewPayload(key, kQvDataTypeChoice);
    Check(QvPayloadSetIntegerData(payload, 0), key);
    Check(QvPayloadSetList(payload, list), key);
    Add(frame, payload);
}

QvFrameRec* NewFrame(const std::string& key)
{
    QvError code = 0;
    // Each frame is created here, has its key set, and is handed to a packet by AddFrame.
    QvFrameRec* frame = QvFrameCreate(1, &code);
    Check(code, "frame");
    Check(QvFrameSetKey(frame, key.c_str()), "frame key " + key);
    return frame;
}

void AddFrame(QvPacketRec* packet, QvFrameRec* frame)
{
    Check(QvPacketAddFrame(packet, frame), std::string("adding frame ") + frame->fKey);
}

// The job record's path frame `frameKey`, each path's bytes gathered in `rawBytes` where they differ.
void AddJobPaths(QvPacketRec* record, const char* frameKey, const std::vector<std::string>& paths,
                 std::vector<std::pair<std::string, std::string>>& rawBytes)
{
    QvFrameRec* frame = NewFrame(frameKey);
    for (size_t index = 0; index < paths.size(); ++index) {
        // Every path goes under the same key, one payload per path in order; only the stored text
        // is written here.
        AddString(frame, "kDefaultFileSystemKey", QvStoredText(paths[index]), kQvDataTypePath);
        // A path whose bytes differ from its stored text is recorded under "<frameKey>_<index>",
        // e.g. "kDestinationFrameType_1" for the second destination, and these pairs later become
        // the raw bytes frame.
        const std::string raw = QvStoredRawBytes(paths[index]);
        if (!raw.empty())
            rawBytes.emplace_back(std::string(frameKey) + "_" + std::to_string(index), raw);
    }
    AddFrame(record, frame);
}

QvPacketOwner NewPacket()
{
    QvError code = 0;
    QvPacketOwner packet(QvPacketCreate(1, &code));
    Check(code, "packet");
    return packet;
}

QvPlistValue Dictionary(QvPacketRec* packet)
{
    QvError code = 0;
    QvPlistValue dictionary = QvPacketCreateCFDictionaryRef(packet, &code);
    Check(code, "packet dictionary");
    return dictionary;
}

void WritePlist(const std::string& path, const QvPlistValue& dictionary)
{
    // A failed plist write throws rather than returning, matching Check.
    if (!SetContentsOfFileToCFDictionary(path.c_str(), dictionary))
        throw std::runtime_error("archive fixture: cannot write " + path);
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    // Parent folders are created first, so callers can write into nested paths that do not exist
    // yet; trunc replaces any earlier file of the same name.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // The stream state is tested after the write, so both a failed open and a short write throw.
    if (!out)
        throw std::runtime_error("archive fixture: cannot write " + path);
}

std::string Absolute(const std::string& root, const std::string& path)
{
    // Relative paths are joined to the root: root "/tmp/r" with "SSD" gives "/tmp/r/SSD", while
    // "/media/x" is kept as it is. An empty path gives "/tmp/r/".
    return !path.empty() && path[0] == '/' ? path : root + "/" + path;
}

// Seeded bytes (splitmix64), the same for the same seed.
std::string Content(uint64_t seed, uint64_t size)
{
    std::string bytes(size, '\0');
    // The starting state depends only on the seed, so equal seeds give equal bytes and
    // BuildArchive can make each task differ by varying the seed.
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (uint64_t i = 0; i < size; ++i) {
        // A new 64-bit state is mixed once every 8 bytes, and those 8 bytes are then taken from
        // it.
        if (i % 8 == 0) {
            state += 0x9E3779B97F4A7C15ull;
            uint64_t z = state;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            state = z ^ (z >> 31);
        }
        // Byte i takes byte (i % 8) of the current state, low byte first: i = 9 uses byte 1 of the
        // second state.
        bytes[i] = char((state >> ((i % 8) * 8)) & 0xFF);
    }
    return bytes;
}

void WriteMetadataFile(const std::string& path, const FixtureClip& clip, const std::string& clipSource,
                       const std::string& uuid)
{
    if (clip.metadata == FixtureMetadata::Damaged) {
        // Damaged metadata is a plist text cut off inside a key, so the file exists but is not a
        // complete plist.
        WriteBytes(path, "<?xml version=\"1.0\"?><plist><dict><key>kVideo");
        return;
    }
    QvPacketOwner packet = NewPacket();
    // WithoutFrame writes a well-formed file whose only frame has a different key, so no video
    // information frame is present.
    QvFrameRec* frame =
        NewFrame(clip.metadata == FixtureMetadata::WithoutFrame ? "kOtherFrameType" : "kVideoInfomationFrameType");
    // Each value as the clips store it: its text, and its bytes beside it where they differ.
    const std::pair<const char*, const std::string*> values[] = {
        {"kFrameRateKey", &clip.frameRate}, {"kTimeCodeKey", &clip.timeCode}, {"kCameraTypeKey", &clip.camera},
        {"kDimensionKey", &clip.dimension}, {"kDurationKey", &clip.duration}, {"kCodecNameKey", &clip.codec},
    };
    for (const auto& [key, value] : values) {
        AddString(frame, key, QvStoredText(*value));
        // The raw bytes entry is the value's key plus kMetadataRawBytesSuffix, written only when
        // the stored text differs from the value's bytes.
        if (const std::string raw = QvStoredRawBytes(*value); !raw.empty())
            AddString(frame, (std::string(key) + kMetadataRawBytesSuffix).c_str(), raw);
    }
    // The clip's source path goes through the same stored-text conversion, but no raw bytes entry
    // is written for it.
    AddString(frame, "kSourcePathKey", QvStoredText(clipSource));
    AddString(frame, "kUUIDKey", uuid);
    AddFrame(packet.get(), frame);
    WritePlist(path, Dictionary(packet.get()));
}

void WriteThumbnail(const std::string& path, FixtureThumbnail kind, int index, uint64_t seed)
{
    // Missing writes nothing, yet BuildArchive still lists the path, so the record names a
    // thumbnail that is absent.
    if (kind == FixtureThumbnail::Missing)
        return;
    if (kind == FixtureThumbnail::NotImage) {
        WriteBytes(path, "not an image");
        return;
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (kind == FixtureThumbnail::Noise) {
        QImage noise(176, 98, QImage::Format_RGB32);
        // The generator is seeded per task and thumbnail, so the noise image is the same on every
        // build with the same job seed.
        std::mt19937_64 generator(seed);
        for (int row = 0; row < noise.height(); ++row)
            for (int column = 0; column < noise.width(); ++column)
                noise.setPixel(column, row, static_cast<QRgb>(generator()) | 0xff000000u);
        if (!noise.save(QString::fromStdString(path), "JPEG", 90))
            throw std::runtime_error("archive fixture: cannot write the thumbnail " + path);
        return;
    }
    QImage image(96, 54, QImage::Format_RGB32);
    // The hue steps by 70 degrees per thumbnail index: 0, 70, 140, … and index 6 gives 420 % 360 =
    // 60.
    image.fill(QColor::fromHsv((index * 70) % 360, 160, 200));
    if (!image.save(QString::fromStdString(path), "JPEG"))
        throw std::runtime_error("archive fixture: cannot write the thumbnail " + path);
}

std::string NumberedUUID(const char* head, size_t index)
{
    char text[64];
    // The index is zero-padded to 12 digits: ("7A5C0000", 3) gives
    // "7A5C0000-0000-4000-8000-000000000003".
    std::snprintf(text, sizeof text, "%s-0000-4000-8000-%012zu", head, index);
    return text;
}

} // namespace

std::string FixtureChecksum(int32_t type, const std::string& bytes)
{
    QvChecksumRec record;
    // A failed init throws at once; later failures are carried in code so that the cleanup below
    // still runs before Check throws.
    Check(InitChecksumRec(&record, type), "checksum");
    QvError code = UpdateChecksum(&record, bytes.data(), bytes.size());
    if (code == 0)
        code = FinalChecksum(&record);
    // The string is only requested after a successful final step; on failure text stays null and
    // Check throws before it is read.
    char* text = code == 0 ? ChecksumString(&record, &code) : nullptr;
    CleanUpChecksumRec(&record);
    Check(code, "checksum");
    std::string result(text);
    std::free(text);
    return result;
}

std::vector<FixtureTask> FixturePlainTasks(size_t count, uint64_t size)
{
    // Tasks are named file_0.bin, file_1.bin, … each with the given size; every other field keeps
    // its default.
    std::vector<FixtureTask> tasks(count);
    for (size_t i = 0; i < count; ++i) {
        tasks[i].relativePath = "file_" + std::to_string(i) + ".bin";
        tasks[i].size = size;
    }
    return tasks;
}

// Builds the archive folder in <jobsFolder>/<uuid>, the source and destination folders,
// Task.plist, Template.plist and Job.plist, returning the paths and checksums per task in task
// order; any failing step throws.
BuiltArchive BuildArchive(const FixtureJob& job, const std::string& jobsFolder, const std::string& filesRoot)
{
    BuiltArchive built;
    built.folder = jobsFolder + "/" + job.uuid;
    built.sourceFolder = Absolute(filesRoot, job.source);
    for (const std::string& destination : job.destinations)
        built.destinationFolders.push_back(Absolute(filesRoot, destination));
    std::filesystem::create_directories(built.folder);
    std::filesystem::create_directories(built.sourceFolder);
    for (const std::string& folder : built.destinationFolders)
        std::filesystem::create_directories(folder);

    const int32_t checksumType = job.templateRec.checksumType;
    const size_t destinationCount = built.destinationFolders.size();

    // Task.plist
    QvPacketOwner tasks = NewPacket();
    uint64_t offloadSize = 0;
    for (size_t index = 0; index < job.tasks.size(); ++index) {
        const FixtureTask& task = job.tasks[index];
        const std::string source = built.sourceFolder + "/" + task.relativePath;
        std::vector<std::string> destinations;
        for (const std::string& folder : built.destinationFolders)
            destinations.push_back(folder + "/" + task.relativePath);
        // Folder tasks count as 0 bytes in every size field and in the offload total.
        const uint64_t size = task.folder ? 0 : task.size;
        offloadSize += size;

        std::string sourceChecksum;
        std::vector<std::string> destinationChecksums(destinationCount);
        if (task.folder) {
            if (job.writeFiles) {
                std::filesystem::create_directories(source);
                for (const std::string& path : destinations)
                    std::filesystem::create_directories(path);
            }
        } else {
            // The seed mixes the job seed and the task index, so tasks in one job differ and a
            // rebuild with the same seed gives the same files.
            const std::string bytes = job.writeFiles ? Content(job.seed * 1000003 + index, size) : std::string();
            if (job.writeFiles)
                WriteBytes(source, bytes);
            // Without files the checksum is taken over the index's text ("0", "1", …), so the
            // tasks still carry distinct checksums.
            sourceChecksum = job.writeFiles ? FixtureChecksum(checksumType, bytes)
                                            : FixtureChecksum(checksumType, std::to_string(index));
            // An uncopied task gets no destination files and keeps empty destination checksums.
            for (size_t d = 0; d < destinationCount && task.copied; ++d) {
                std::string copy = bytes;
                // The corrupt destination gets the middle byte flipped, or "x" for an empty file,
                // so its copy and checksum differ from the source.
                if (int(d) == task.corruptDestination && job.writeFiles) {
                    if (copy.empty())
                        copy = "x";
                    else
                        copy[copy.size() / 2] = char(copy[copy.size() / 2] ^ 0x5A);
                }
                if (job.writeFiles)
                    WriteBytes(destinations[d], copy);
                if (task.destinationChecksums)
                    destinationChecksums[d] = int(d) == task.corruptDestination
                                                  ? FixtureChecksum(checksumType, copy + (job.writeFiles ? "" : "!"))
                                                  : sourceChecksum;
            }
            if (!task.copied)
                sourceChecksum.clear();
        }

        // The task's names go in as the job stores them (stored texts, bytes beside them where they
        // differ), through the job's own frame builder.
        JobFrameBuilder names(("kTaskFrameType_" + std::to_string(index)).c_str());
        names.addPath("kSourcePathKey", kSourcePathRawBytesKey, source);
        names.addPathList("kJobTaskDestinationListKey", kJobTaskDestinationListRawBytesKey, destinations);
        names.addPath("kBasePathKey", kBasePathRawBytesKey, built.sourceFolder);
        if (!task.temporaryPaths.empty())
            names.addPathList(kQvCopyTemporaryPathsKey, kJobTaskDestinationTemporaryPathRawBytesKey,
                              task.temporaryPaths);
        QvError namesCode = kQvNoError;
        QvFrameRec* frame = names.release(&namesCode);
        Check(namesCode, "task names");
        AddString(frame, "kUUIDKey", NumberedUUID("7A5C0000", index));
        // Written bytes count every destination when copied: 100 bytes and 2 destinations give
        // 200; verified is filled only for sub-task state 4.
        const uint64_t written = task.copied ? size * destinationCount : 0;
        const uint64_t verified = task.subTaskState == 4 ? size * destinationCount : 0;
        AddULongLong(frame, "kBytesWrittenKey", written);
        AddULongLong(frame, "kBytesToWriteKey", size * destinationCount);
        AddULongLong(frame, "kBytesVerifiedKey", verified);
        AddULongLong(frame, "kBytesToVerifyKey", size * destinationCount);
        AddInteger(frame, "kSubTaskStateKey", task.subTaskState);
        if (!sourceChecksum.empty())
            AddString(frame, "kSourceChecksumKey", sourceChecksum);
        AddStringList(frame, "kJobTaskDestinationChecksumKey", destinationChecksums);
        AddInteger(frame, "kChecksumTypeKey", checksumType);
        AddULongLong(frame, "kSourceFileSizeKey", size);
        std::vector<uint64_t> destinationSizes(destinationCount, task.copied ? size : 0);
        AddSizeList(frame, "kJobTaskDestinationFileSizeKey", destinationSizes);
        // States and error codes are written as a pair when either list is given; an empty one is
        // written as an empty list.
        if (!task.copyStates.empty() || !task.copyErrors.empty()) {
            AddSizeList(frame, "kJobTaskDestinationStateKey",
                        std::vector<uint64_t>(task.copyStates.begin(), task.copyStates.end()));
            std::vector<uint64_t> errors;
            for (const QvError code : task.copyErrors)
                errors.push_back(static_cast<uint32_t>(code));
            AddSizeList(frame, "kJobTaskDestinationErrorCodeKey", errors);
        }
        if (task.times && !task.folder) {
            // Tasks start a minute apart, wrapping every 50 tasks: index 51 starts 60 s after the
            // job start.
            const double start = job.startDate + 60.0 * double(index % 50);
            AddString(frame, "kCopyStartTimeKey", StoredDate(start));
            // The copy end is 12 s after the start, the verify window runs from +13 to +20 s, and
            // the hash date is +12 s.
            if (task.subTaskState >= 3 || task.subTaskState == 4)
                AddString(frame, "kCopyEndTimeKey", StoredDate(start + 12));
            if (task.subTaskState >= 3)
                AddString(frame, "kVerifyStartTimeKey", StoredDate(start + 13));
            if (task.subTaskState == 4) {
                AddString(frame, "kVerifyEndTimeKey", StoredDate(start + 20));
                AddString(frame, "kHashDateKey", StoredDate(start + 12));
            }
        }
        AddInteger(frame, "kErrorCodeKey", task.error);

        if (task.clip.metadata != FixtureMetadata::None) {
            const FixtureClip& clip = task.clip;
            std::vector<std::string> thumbnailPaths;
            for (size_t t = 0; t < clip.thumbnails.size(); ++t) {
                // Thumbnails live in the archive's own thumbnails folder, named by task and
                // thumbnail index.
                const std::string path =
                    built.folder + "/thumbnails/task" + std::to_string(index) + "_" + std::to_string(t) + ".jpg";
                WriteThumbnail(path, clip.thumbnails[t], int(t), job.seed * 7919 + index * 4 + t);
                thumbnailPaths.push_back(path);
            }
            if (!thumbnailPaths.empty())
                AddStringList(frame, "kThumbnailListKey", thumbnailPaths);
            const std::string metadataName =
                clip.metadataFilename.empty() ? "task" + std::to_string(index) + ".plist" : clip.metadataFilename;
            AddString(frame, "kMetadataFilenameKey", metadataName);
            const std::string metadataPath = built.folder + "/metadata/" + metadataName;
            std::filesystem::create_directories(built.folder + "/metadata");
            // An existing file is left as is, so tasks sharing a metadata filename keep the first
            // one written; Missing records the name without a file.
            if (clip.metadata != FixtureMetadata::Missing && !std::filesystem::exists(metadataPath))
                WriteMetadataFile(metadataPath, clip, clip.clipSourcePath.empty() ? source : clip.clipSourcePath,
                                  NumberedUUID("C11D0000", index));
        }
        // The hook runs after every key above is set and before the frame joins the packet, so a
        // test can change or remove any of them.
        if (task.adjustFrame)
            task.adjustFrame(frame);
        AddFrame(tasks.get(), frame);

        built.sourcePaths.push_back(source);
        built.destinationPaths.push_back(destinations);
        built.sourceChecksums.push_back(sourceChecksum);
        built.destinationChecksums.push_back(destinationChecksums);
    }
    WritePlist(built.folder + "/Task.plist", Dictionary(tasks.get()));

    // Template.plist
    QvError code = 0;
    const QvPlistValue templateDictionary = ConvertTemplateRecToDictionary(&job.templateRec, &code);
    Check(code, "template dictionary");
    WritePlist(built.folder + "/Template.plist", templateDictionary);

    // Job.plist: the full job record with the template frames merged in.
    QvPacketOwner record = NewPacket();
    QvFrameRec* frame = NewFrame("kJobIDFrameType");
    AddString(frame, "kJobIDKey", job.jobID);
    AddFrame(record.get(), frame);
    frame = NewFrame("kStatusCodeFrameType");
    AddInteger(frame, "kStatusCodeKey", job.status);
    AddFrame(record.get(), frame);
    frame = NewFrame("kErrorCodeFrameType");
    AddInteger(frame, "kErrorCodeKey", job.error);
    AddFrame(record.get(), frame);
    frame = NewFrame("kUUIDFrameType");
    AddString(frame, "kUUIDKey", job.uuid);
    AddFrame(record.get(), frame);
    frame = NewFrame("kJobFrameType");
    AddString(frame, "kJobIDKey", job.jobID);
    AddFrame(record.get(), frame);
    std::vector<std::pair<std::string, std::string>> rawBytes;
    AddJobPaths(record.get(), "kSourcesFrameType", {built.sourceFolder}, rawBytes);
    AddJobPaths(record.get(), "kDestinationFrameType", built.destinationFolders, rawBytes);
    frame = NewFrame("kOffloadInformationFrameType");
    // The counts are stored with the LongLong type though they are unsigned in the fixture.
    AddULongLong(frame, "kOverallSourceOffloadSizeKey", offloadSize, kQvDataTypeLongLong);
    AddULongLong(frame, "kFileCountKey", job.tasks.size(), kQvDataTypeLongLong);
    AddFrame(record.get(), frame);
    frame = NewFrame("kJobTimeStampFrameType");
    AddString(frame, "kJobCreationDateKey", StoredDate(job.creationDate));
    // A zero or negative date leaves its key out of the timestamp frame.
    if (job.startDate > 0)
        AddString(frame, "kJobStartDateKey", StoredDate(job.startDate));
    if (job.endDate > 0)
        AddString(frame, "kJobEndDateKey", StoredDate(job.endDate));
    AddString(frame, "kTimeRemainingKey", "--:--:--");
    AddFrame(record.get(), frame);
    AddJobPaths(record.get(), "kOffloadPathsFrameType", built.destinationFolders, rawBytes);
    // The raw bytes frame exists only when at least one source, destination or offload path needed
    // it.
    if (!rawBytes.empty()) {
        frame = NewFrame(kPathRawBytesFrameType);
        for (const auto& [key, raw] : rawBytes)
            AddString(frame, key.c_str(), raw);
        AddFrame(record.get(), frame);
    }
    if (!job.modificationTimesNotes.empty() || !job.readBackNotes.empty()) {
        frame = NewFrame(kDestinationNotesFrameType);
        if (!job.modificationTimesNotes.empty())
            AddStringList(frame, kModificationTimesNotesKey, job.modificationTimesNotes);
        if (!job.readBackNotes.empty())
            AddStringList(frame, kReadBackNotesKey, job.readBackNotes);
        AddFrame(record.get(), frame);
    }
    // The report phase frame is written only when the fixture sets it, so archives can be built
    // both with and without it.
    if (job.reportPhase) {
        frame = NewFrame(kReportPhaseFrameType);
        AddBoolean(frame, kReportPhaseEndedKey, job.reportPhase->ended);
        AddInteger(frame, kReportPhaseErrorCodeKey, job.reportPhase->error);
        if (!job.reportPhase->warning.empty())
            AddString(frame, kReportPhaseWarningKey, job.reportPhase->warning);
        AddFrame(record.get(), frame);
    }
    QvPlistValue jobDictionary = Dictionary(record.get());
    // Job.plist is the job record with every entry of the template dictionary added on top.
    for (const auto& [key, value] : *templateDictionary.dictionary())
        jobDictionary.dictionary()->add(key, value);
    WritePlist(built.folder + "/Job.plist", jobDictionary);
    return built;
}

double FixedReportEnvironment::now()
{
    // Every getter and setter takes fMutex, so a test can change these values while report code
    // reads them from another thread.
    std::lock_guard<std::mutex> guard(fMutex);
    return fNow;
}

QvError FixedReportEnvironment::hostFacts(QvReportHostFacts* facts)
{
    std::lock_guard<std::mutex> guard(fMutex);
    if (facts != nullptr)
        *facts = fFacts;
    // The stored facts are copied out only when a pointer is given; the stored code is returned
    // either way.
    return fHostCode;
}

uint64_t FixedReportEnvironment::availableBytes(const std::string&, QvError* error)
{
    std::lock_guard<std::mutex> guard(fMutex);
    QvErrorSet(error, fSpaceCode);
    return fAvailable;
}

QvFileIO& FixedReportEnvironment::fileIO()
{
    std::lock_guard<std::mutex> guard(fMutex);
    // Without an installed override the base environment's file I/O is used.
    return fIO != nullptr ? *fIO : QvReportEnvironment::fileIO();
}

void FixedReportEnvironment::setFileIO(QvFileIO* io)
{
    std::lock_guard<std::mutex> guard(fMutex);
    // The pointer is kept without taking ownership; the file I/O object must outlive its use
    // through fileIO().
    fIO = io;
}

void FixedReportEnvironment::setNow(double now)
{
    std::lock_guard<std::mutex> guard(fMutex);
    fNow = now;
}

void FixedReportEnvironment::setHostFacts(QvReportHostFacts facts, QvError code)
{
    std::lock_guard<std::mutex> guard(fMutex);
    fFacts = std::move(facts);
    fHostCode = code;
}

void FixedReportEnvironment::setAvailableBytes(uint64_t bytes, QvError code)
{
    std::lock_guard<std::mutex> guard(fMutex);
    fAvailable = bytes;
    fSpaceCode = code;
}

ScopedReportEnvironment::ScopedReportEnvironment(std::shared_ptr<QvReportEnvironment> environment)
    : fPrevious(QvReportEnvironmentInstall(std::move(environment)))
{
}

ScopedReportEnvironment::~ScopedReportEnvironment()
{
    // Restoring the previous environment means nested scopes unwind correctly only if destroyed in
    // reverse order of creation.
    QvReportEnvironmentInstall(fPrevious);
}

} // namespace mavrel::test
