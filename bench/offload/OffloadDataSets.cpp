// The benchmark's data sets, generated from a seed, and their file counts and sizes.

#include "offload/OffloadDataSets.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

// xoshiro256**: fast enough that generation never dominates a run.
class FastRandom
{
public:
    // Each of the four state words comes from stepping the seed by a fixed increment and mixing
    // the result. The whole state therefore follows from one 64-bit seed, and equal seeds give
    // equal streams.
    explicit FastRandom(uint64_t seed)
    {
        for (uint64_t& word : fState) {
            seed += 0x9E3779B97F4A7C15ull;
            uint64_t mixed = seed;
            mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ull;
            mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBull;
            word = mixed ^ (mixed >> 31);
        }
    }

    uint64_t next()
    {
        // The output is computed from the state before the update. The update then changes the
        // words in a fixed order, each xor using words already changed above it.
        const uint64_t result = rotate(fState[1] * 5, 7) * 9;
        const uint64_t shifted = fState[1] << 17;
        fState[2] ^= fState[0];
        fState[3] ^= fState[1];
        fState[1] ^= fState[2];
        fState[0] ^= fState[3];
        fState[2] ^= shifted;
        fState[3] = rotate(fState[3], 45);
        return result;
    }

    void fill(unsigned char* bytes, size_t length)
    {
        size_t offset = 0;
        // Whole 8-byte words come first, then one more word for any tail: 13 bytes take two next()
        // calls, the second supplying 5 bytes. Bytes are copied in the machine's byte order.
        for (; offset + 8 <= length; offset += 8) {
            const uint64_t word = next();
            std::memcpy(bytes + offset, &word, 8);
        }
        if (offset < length) {
            const uint64_t word = next();
            std::memcpy(bytes + offset, &word, length - offset);
        }
    }

private:
    // bits must lie between 1 and 63 so that neither shift reaches 64; the calls use 7 and 45.
    static uint64_t rotate(uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }
    uint64_t fState[4];
};

// message may be null, and then only false is returned. errno must still hold the failing call's
// error when this runs.
bool Fail(std::string* message, const std::string& what, const std::string& path)
{
    if (message != nullptr)
        *message = what + " " + path + ": " + std::strerror(errno);
    return false;
}

bool WriteRandomFile(const std::string& path, uint64_t size, FastRandom& random, std::vector<unsigned char>& buffer,
                     std::string* message)
{
    // O_EXCL refuses an existing file rather than overwriting it.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return Fail(message, "cannot create", path);
    uint64_t left = size;
    while (left > 0) {
        // Files are written in chunks no larger than the buffer. A 128 MiB file with a buffer of 4
        // MiB plus one byte takes 31 full chunks and a 32nd of 4 MiB minus 31 bytes; each chunk is
        // filled afresh from the generator.
        const size_t length = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
        random.fill(buffer.data(), length);
        size_t done = 0;
        while (done < length) {
            const ssize_t written = ::write(descriptor, buffer.data() + done, length - done);
            // An interrupted write is retried, and a zero return is taken as failure so the loop
            // cannot spin forever.
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                ::close(descriptor);
                return Fail(message, "cannot write", path);
            }
            done += static_cast<size_t>(written);
        }
        left -= length;
    }
    if (::close(descriptor) != 0)
        return Fail(message, "cannot close", path);
    return true;
}

} // namespace

OffloadDataSet OffloadBigDataSet()
{
    // A folder count of 0 puts all 24 files directly in the set's folder.
    return {"big", 0, 24, 128 * kMiB};
}
OffloadDataSet OffloadSmallDataSet()
{
    return {"small", 20, 500, 64 * 1024};
}
OffloadDataSet OffloadTinyDataSet()
{
    return {"tiny", 2, 3, 256 * 1024 + 5};
}
OffloadDataSet OffloadSmallFilesDataSet()
{
    return {"smallfiles", 20, 1000, 4096, true};
}
OffloadDataSet OffloadManyFoldersDataSet()
{
    return {"manyfolders", 1000, 2, 2048, true, 20};
}

uint64_t OffloadDataSetFileCount(const OffloadDataSet& set)
{
    // A folder count of 0 counts as one folder: big gives 1 × 24 = 24 files, and small gives 20 ×
    // 500 = 10,000.
    return uint64_t(set.folderCount == 0 ? 1 : set.folderCount) * set.filesPerFolder;
}

uint64_t OffloadDataSetBytes(const OffloadDataSet& set)
{
    // When sizes vary, each size is uniform on 0 to fileSize, so the mean is half of fileSize:
    // smallfiles gives 20,000 × 2,048 = 40,960,000 bytes.
    return OffloadDataSetFileCount(set) * (set.sizesVary ? set.fileSize / 2 : set.fileSize);
}

bool GenerateOffloadDataSet(const OffloadDataSet& set, const std::string& folder, uint64_t seed, std::string* message)
{
    if (::mkdir(folder.c_str(), 0755) != 0)
        return Fail(message, "cannot create", folder);
    FastRandom random(seed);
    // The buffer is sized to the file size, up to 4 MiB, so small sets do not allocate a large
    // buffer.
    std::vector<unsigned char> buffer(static_cast<size_t>(std::min<uint64_t>(set.fileSize, 4 * kMiB)) + 1);
    const uint32_t folders = set.folderCount == 0 ? 1 : set.folderCount;
    for (uint32_t folderIndex = 0; folderIndex < folders; ++folderIndex) {
        std::string parent = folder;
        // A group folder is made when its first folder comes up. With 20 per group, folder 0 makes
        // group0 and folder 20 makes group1, and folder 25 lands in group1/folder25, since folder
        // numbers run across groups.
        if (set.foldersPerGroup != 0 && folderIndex % set.foldersPerGroup == 0) {
            const std::string group = parent + "/group" + std::to_string(folderIndex / set.foldersPerGroup);
            if (::mkdir(group.c_str(), 0755) != 0)
                return Fail(message, "cannot create", group);
        }
        if (set.foldersPerGroup != 0)
            parent += "/group" + std::to_string(folderIndex / set.foldersPerGroup);
        // With folderCount 0 the files go directly into parent, which is then the set's folder.
        if (set.folderCount != 0) {
            parent += "/folder" + std::to_string(folderIndex);
            if (::mkdir(parent.c_str(), 0755) != 0)
                return Fail(message, "cannot create", parent);
        }
        for (uint32_t fileIndex = 0; fileIndex < set.filesPerFolder; ++fileIndex) {
            // Sizes and bytes come from one random stream in creation order, so the same set and
            // seed give the same files.
            const uint64_t size = set.sizesVary ? random.next() % (set.fileSize + 1) : set.fileSize;
            if (!WriteRandomFile(parent + "/clip" + std::to_string(fileIndex) + ".bin", size, random, buffer, message))
                return false;
        }
    }
    return true;
}
