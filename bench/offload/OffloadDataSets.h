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
    uint64_t fileSize;
};

OffloadDataSet OffloadBigDataSet();   // 24 files of 128 MiB in one folder
OffloadDataSet OffloadSmallDataSet(); // 10,000 files of 64 KiB in 20 folders of 500
OffloadDataSet OffloadTinyDataSet();  // a few files around the chunk size, for the harness's own test

uint64_t OffloadDataSetFileCount(const OffloadDataSet& set);
uint64_t OffloadDataSetBytes(const OffloadDataSet& set);

// Writes the set into `folder` (created; must not exist). False with a message on failure.
bool GenerateOffloadDataSet(const OffloadDataSet& set, const std::string& folder, uint64_t seed, std::string* message);
