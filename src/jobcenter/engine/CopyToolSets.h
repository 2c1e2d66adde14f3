#pragma once
// The per-worker records of the copy and verify engine, and the chunk size they share.

#include "foundation/QvError.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CopyFolderTimes;
class CopySyncBatches;
class QvFanOut;
class QvStageGate;

// One chunk: 16 MiB.
constexpr uint64_t kQvChunkSize = 16777216;
// Verification reads a chunk in pieces of this size, each summed while still in the cache; copies no
// longer than one piece are read one after the other by the worker itself, since waking a reader
// thread costs more than reading such a copy.
constexpr uint64_t kQvVerifyPiece = 1048576;

// Verification kinds.
typedef int32_t VerifyType;
constexpr VerifyType kQvVerifyDestinations = 0;
constexpr VerifyType kQvVerifySourceIntegrity = 1;

// One copy worker's record; the buffer is reused for every chunk the worker moves.
struct QvCopyToolSetRecV2
{
    uint64_t fBytesRead = 0;    // read in the last pass
    uint64_t fBytesWritten = 0; // written in the last pass, all destinations together
    std::unique_ptr<uint8_t[]> fBuffer;
    uint64_t fBufferSize = kQvChunkSize; // a worker for small files takes only files that fit
    uint64_t fChunkOffset = 0;           // source offset of the chunk in the buffer
    int32_t fWorkerIndex = 0;

    QvStageGate* fReadGate = nullptr;
    QvStageGate* fChecksumGate = nullptr;
    QvStageGate* fWriteGate = nullptr;
    QvStageGate* fDoneGate = nullptr;

    QvError* fSharedError = nullptr;
    std::mutex* fErrorMutex = nullptr;
    // Guards taking, setting up and cleaning up tasks.
    std::mutex* fEnumerationMutex = nullptr;

    // This worker's writer threads, one per destination.
    QvFanOut* fWriters = nullptr;
    // The run's folders that take their times once every copy in them is made (null: at once).
    CopyFolderTimes* fFolderTimes = nullptr;
    // The run's batches that sync the copies of one-pass files (null: each copy is synced as it is
    // written).
    CopySyncBatches* fSyncBatches = nullptr;
};

// Holds the copy run's enumeration mutex when the record has one: copies are named (which may ask
// the user) one task at a time, while files are opened outside it.
inline std::unique_lock<std::mutex> QvNamingLock(const QvCopyToolSetRecV2* record)
{
    if (record == nullptr || record->fEnumerationMutex == nullptr)
        return {};
    return std::unique_lock<std::mutex>(*record->fEnumerationMutex);
}

// One verify worker's record.
struct QvVerifyToolSetRec
{
    uint64_t fBytesHandled = 0; // in the last pass
    bool fSecondWorker = false;
    VerifyType fVerifyType = kQvVerifyDestinations;

    QvError* fCurrentError = nullptr;
    QvError* fResult = nullptr;
    std::mutex* fMutex = nullptr;

    // This worker's reader threads, one per path; each keeps its own chunk buffer.
    QvFanOut* fReaders = nullptr;
    // A worker for small files takes only tasks whose source is at most this large.
    uint64_t fLargestFile = UINT64_MAX;
};
