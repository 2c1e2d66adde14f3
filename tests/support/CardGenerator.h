#pragma once
// Builds a camera card folder for whole-job tests: files at the sizes that matter to a chunked copy,
// nested and empty folders, hidden files, names a copy never takes along, a symbolic link and a
// FIFO at top level, names with spaces, "&", quotes and non-ASCII letters, and optionally fake clips.
// Content is seeded, so a card is the same on every run. Plain code (no GoogleTest), so the
// benchmark can build cards too.

#include <cstdint>
#include <string>
#include <vector>

namespace mavrel::test {

struct CardOptions
{
    // Adds 16 MiB - 1, 16 MiB, 16 MiB + 1 and 3 x 16 MiB + 5 bytes (about 100 MiB in all).
    bool fullSizeTable = false;
    // A symbolic link and a FIFO at the card's top level (the sweep passes both over).
    bool specialItems = true;
    // Fake clips ("*.mavrelfake", see support/FakeClip.h) in "CLIPS".
    uint32_t fakeClips = 0;
    uint64_t fakeClipSize = 4096;
    uint64_t seed = 20261210;
};

struct GeneratedCard
{
    std::string root; // absolute path of the card folder
    // Relative to the root, sorted by bytes. What a job copies with hidden items taken along:
    std::vector<std::string> files;        // regular files (hidden ones included)
    std::vector<std::string> emptyFolders; // folders that hold nothing
    // Relative paths of the hidden files and of the files inside hidden folders (a subset of files).
    std::vector<std::string> hiddenFiles;
    // Relative paths that no job copies: ignored names, the link and the FIFO.
    std::vector<std::string> neverCopied;
    uint64_t bytes = 0;       // sum of the sizes of `files`
    uint64_t hiddenBytes = 0; // sum of the sizes of `hiddenFiles`

    // The files a job copies with the given hidden-items setting.
    std::vector<std::string> copiedFiles(bool ignoreHidden) const;
    uint64_t copiedBytes(bool ignoreHidden) const { return ignoreHidden ? bytes - hiddenBytes : bytes; }
};

// Writes a card into `root` (created with its parents; must not hold anything yet). False with a
// message when something cannot be made.
bool GenerateCard(const std::string& root, const CardOptions& options, GeneratedCard& card, std::string* message);

} // namespace mavrel::test
