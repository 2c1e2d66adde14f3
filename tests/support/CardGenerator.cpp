// The generator of camera card folders for whole-job tests.

#include "support/CardGenerator.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mavrel::test {

namespace {

// The full size table straddles this boundary with files of 16777215, 16777216, 16777217 and 3 *
// 16777216 + 5 = 50331653 bytes.
constexpr uint64_t kChunk = 16777216;

// A fast seeded byte stream (splitmix64), so a 48 MiB file costs little.
class CardBytes
{
public:
    // The same seed gives the same byte stream, so a card is identical from run to run.
    explicit CardBytes(uint64_t seed) : fState(seed) {}
    // Each step yields eight bytes, and the last step copies only what is left: for a size of 10,
    // two values are drawn and only 2 bytes of the second are used. The stream carries on across
    // calls, so a file's content depends on every file written before it.
    void fill(char* buffer, size_t size)
    {
        size_t offset = 0;
        while (offset < size) {
            const uint64_t value = next();
            const size_t count = std::min<size_t>(sizeof value, size - offset);
            std::memcpy(buffer + offset, &value, count);
            offset += count;
        }
    }

private:
    uint64_t next()
    {
        uint64_t z = (fState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t fState;
};

// Creates each prefix in turn, searching from index 1 so a leading '/' gives no empty part:
// "/tmp/card/A001" makes "/tmp", then "/tmp/card", then "/tmp/card/A001". EEXIST counts as
// success, so folders that already exist are passed over.
bool MakeFolders(const std::string& path, std::string* message)
{
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            if (message != nullptr)
                *message = "cannot make " + part + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos)
            return true;
    }
}

// Everything before the last '/': "root/A001/x.bin" gives "root/A001".
std::string Parent(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}

// O_EXCL makes an existing file an error, which is why the root must be empty. The buffer holds at
// most 1 MiB, so a file of 16777217 bytes takes 16 full writes and then one of 1 byte; a size of 0
// creates an empty file and skips the loop.
bool WriteContent(const std::string& path, uint64_t size, CardBytes& bytes, std::string* message)
{
    if (!MakeFolders(Parent(path), message))
        return false;
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        if (message != nullptr)
            *message = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string buffer(std::min<uint64_t>(size, 1 << 20), '\0');
    uint64_t written = 0;
    bool ok = true;
    while (ok && written < size) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - written));
        bytes.fill(buffer.data(), count);
        ok = ::write(descriptor, buffer.data(), count) == static_cast<ssize_t>(count);
        written += count;
    }
    // The descriptor is closed even after a failed write, and a failed close also fails the call.
    ok = ::close(descriptor) == 0 && ok;
    if (!ok && message != nullptr)
        *message = "cannot write " + path;
    return ok;
}

bool IsHiddenPath(const std::string& relative)
{
    return relative.front() == '.' || relative.find("/.") != std::string::npos;
}

} // namespace

// binary_search relies on hiddenFiles being sorted, which GenerateCard does before it returns.
std::vector<std::string> GeneratedCard::copiedFiles(bool ignoreHidden) const
{
    if (!ignoreHidden)
        return files;
    std::vector<std::string> copied;
    for (const std::string& file : files)
        if (!std::binary_search(hiddenFiles.begin(), hiddenFiles.end(), file))
            copied.push_back(file);
    return copied;
}

bool GenerateCard(const std::string& root, const CardOptions& options, GeneratedCard& card, std::string* message)
{
    // Resets the card, so entries from an earlier generation into the same object do not remain.
    card = GeneratedCard{};
    card.root = root;
    if (!MakeFolders(root, message))
        return false;
    // One stream serves every file in the order of the entries, so inserting an entry changes the
    // content of all the files after it.
    CardBytes bytes(options.seed);

    struct Entry
    {
        std::string path;
        uint64_t size;
    };
    std::vector<Entry> entries = {
        {"empty.bin", 0},
        {"one byte.bin", 1},
        {"A001/A001C001 & take \"2\".mov", 100 * 1024 + 3},
        {"A001/it's here.bin", 10},
        {"A001/nested/deep/\xC3\xA9t\xC3\xA9 \xC3\xBC\xC3\xB8 \xE6\x97\xA5.bin", 4096},
        {"A001/nested/sibling.dat", 777},
        {".hidden file", 50},
        {"A001/.hidden folder/inside.bin", 20},
    };
    if (options.fullSizeTable)
        for (uint64_t size : {kChunk - 1, kChunk, kChunk + 1, 3 * kChunk + 5})
            entries.push_back({"BIG/size " + std::to_string(size) + ".bin", size});
    // The number follows "A001C00" without padding: clip 9 is "A001C009" and clip 10 is
    // "A001C0010".
    for (uint32_t index = 0; index < options.fakeClips; ++index)
        entries.push_back({"CLIPS/A001C00" + std::to_string(index + 1) + ".mavrelfake", options.fakeClipSize});

    // A failure returns at once and leaves the files already written on disk and the card only
    // partly filled.
    for (const Entry& entry : entries) {
        if (!WriteContent(root + "/" + entry.path, entry.size, bytes, message))
            return false;
        card.files.push_back(entry.path);
        card.bytes += entry.size;
        if (IsHiddenPath(entry.path)) {
            card.hiddenFiles.push_back(entry.path);
            card.hiddenBytes += entry.size;
        }
    }
    for (const char* folder : {"Empty Folder", "A001/Empty Inner"}) {
        if (!MakeFolders(root + "/" + folder, message))
            return false;
        card.emptyFolders.push_back(folder);
    }
    // These names are written to disk and draw on the same stream, but they go only into
    // neverCopied and never into files or bytes.
    for (const char* ignored : {".DS_Store", "A001/._A001C001 & take \"2\".mov"}) {
        if (!WriteContent(root + "/" + ignored, 10, bytes, message))
            return false;
        card.neverCopied.push_back(ignored);
    }
    if (options.specialItems) {
        // The link's target is relative, so it resolves inside the root. If symlink fails, mkfifo
        // is not attempted.
        if (::symlink("A001", (root + "/link to A001").c_str()) != 0 || ::mkfifo((root + "/fifo").c_str(), 0644) != 0) {
            if (message != nullptr)
                *message = "cannot make the link or the FIFO: " + std::string(std::strerror(errno));
            return false;
        }
        card.neverCopied.push_back("link to A001");
        card.neverCopied.push_back("fifo");
    }
    // The lists are sorted by std::string comparison, which is byte order.
    std::sort(card.files.begin(), card.files.end());
    std::sort(card.hiddenFiles.begin(), card.hiddenFiles.end());
    std::sort(card.emptyFolders.begin(), card.emptyFolders.end());
    std::sort(card.neverCopied.begin(), card.neverCopied.end());
    return true;
}

} // namespace mavrel::test
