#pragma once
// The benchmark's data sets, generated once per run from a seed with a fast generator, so that every
// run and every machine copies the same bytes.

#include <cstdint>
#include <string>

struct OffloadDataSet
{
    std::string name;
    uint32_t folderCount; // 0: the files lie directly in the set's folder
    uint32_t filesPerFolder;
    uint64_t fileSize;      // each file's size, or the largest one when sizesVary
    bool sizesVary = false; // each file's size drawn from 0 to fileSize
    // Non-zero: the folders lie in groups of this many, each group a folder of the set's folder, so
    // the folders made for the copies have many parents.
    uint32_t foldersPerGroup = 0;
};

OffloadDataSet OffloadBigDataSet();   // 24 files of 128 MiB in one folder
OffloadDataSet OffloadSmallDataSet(); // 10,000 files of 64 KiB in 20 folders of 500
OffloadDataSet OffloadTinyDataSet();  // a few files around the chunk size, for the harness's own test
// 20,000 files of 0 to 4 KiB in 20 folders of 1,000: a card of stills or frame files, where each file
// costs more in creating, syncing and naming than in its bytes.
OffloadDataSet OffloadSmallFilesDataSet();
// 1,000 folders of two files of 0 to 2 KiB, in 50 groups of 20: a card of many clip folders, where
// making the folders and putting their names on the medium costs more than the files.
OffloadDataSet OffloadManyFoldersDataSet();

uint64_t OffloadDataSetFileCount(const OffloadDataSet& set);
// The bytes of the set (for a set whose sizes vary, the expected total).
uint64_t OffloadDataSetBytes(const OffloadDataSet& set);

// Writes the set into `folder` (created; must not exist). False with a message on failure.
bool GenerateOffloadDataSet(const OffloadDataSet& set, const std::string& folder, uint64_t seed, std::string* message);
