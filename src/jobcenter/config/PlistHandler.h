#pragma once
// One property-list file read and written as a whole dictionary. Reads accept XML and binary
// property lists; every write is XML and atomic (foundation/AtomicFileWrite.h).
//
// Two locks: the I/O mutex serialises single reads and writes of the file; the sequence lock
// (recursive) is held by a derived handler across a read-modify-write, so two such sequences never
// interleave and lose an update. The I/O mutex is never held while calling back into the handler.

#include "foundation/QvError.h"
#include "foundation/QvObject.h"
#include "foundation/QvPacket.h"
#include "foundation/QvPacketPlist.h"
#include "platform/QvPlistCodec.h"
#include "platform/QvPlistValue.h"

#include <mutex>
#include <string>

constexpr QvError kQvPlistHandlerOpenFailed = 137;
constexpr QvError kQvPlistHandlerParseFailed = 14;
constexpr QvError kQvPlistHandlerSerialiseFailed = 161;
constexpr QvError kQvPlistHandlerNoMemory = 94;
constexpr QvError kQvPlistHandlerNoPath = 72;

class PlistHandler : public QvObject
{
public:
    PlistHandler() = default;
    ~PlistHandler() override = default;
    PlistHandler(const PlistHandler&) = delete;
    PlistHandler& operator=(const PlistHandler&) = delete;

    void setPListPath(const char* path);
    // "" when no path was set.
    std::string plistPath() const;

    // A new dictionary read from the handler's file or from `path`: 137 cannot be opened, 14 cut
    // short or not a property-list dictionary, 94 no memory, 72 no path.
    QvPlistValue getInfo(QvError* error);
    virtual QvPlistValue getInfo(const char* path, QvError* error);
    // The file's top-level dictionary one entry at a time (see QvPlistDictionaryEntryReader), for a
    // file too large to hold whole: 137 cannot be opened, 14 cut short, not a property list or its
    // top level not a dictionary (`problem`, when given, says why), 94 no memory, 72 no path. The
    // sink may have taken some entries before a failure.
    QvError readEntries(const char* path, const QvPlistEntrySink& entry, std::string* problem = nullptr);
    // Writes the dictionary atomically as XML: the initialisation error when there is one, 161 it
    // cannot be serialised, 137 / 15 / 94 from the atomic write, 72 no path.
    QvError setInfo(const QvPlistValue& dictionary);
    virtual QvError setInfo(const char* path, const QvPlistValue& dictionary);
    // Writes the packet's dictionary form to `path` as setInfo does, without building the whole
    // dictionary first (large task records); the packet conversion's codes as well.
    QvError writePacket(const char* path, QvPacketRec* packet);
    // The same for a packet of `count` frames handed out one at a time (see QvFramesWriteXml), so
    // that they never exist together; a frame that cannot be had gives its code.
    QvError writeFrames(const char* path, uint32_t count, const QvFrameAtIndex& frameAt);

protected:
    // Held across a read-modify-write of the handler's file.
    std::recursive_mutex& sequenceLock() { return fSequenceLock; }

private:
    mutable std::mutex fPathMutex;
    std::string fPath;
    std::mutex fIOMutex;
    std::recursive_mutex fSequenceLock;
};
