#pragma once
// Access to the MXF library for ARRI clips. The library asks its caller to serialise its start, its
// end, opening and closing, and in static mode holds room for three open clips only: every open
// here takes one of three slots first (waiting while all are held) and one process-wide mutex
// around the library call, so a fourth clip waits instead of failing and no two threads open or
// close at once.

#include "foundation/QvError.h"
#include "mxf/ArriMxfLibrary.h"

#include <cstdint>
#include <memory>
#include <string>

// The library's start with the static block (three clips) and its log silenced: 270 when it
// refuses. Its end.
QvError QvArriMxfStart();
void QvArriMxfStop();

// One clip opened with recovery allowed, package identifiers checked and clips kept without ARRI
// metadata. Closing (the destructor) closes the handle and the file and gives the slot back.
class QvArriMxfOpenClip
{
public:
    // Null with 137 when the path is no regular file that can be read (a FIFO is never opened for
    // reading), with 270 when the library gives no handle.
    static std::unique_ptr<QvArriMxfOpenClip> open(const std::string& path, QvError* error);
    ~QvArriMxfOpenClip();

    QvArriMxfOpenClip(const QvArriMxfOpenClip&) = delete;
    QvArriMxfOpenClip& operator=(const QvArriMxfOpenClip&) = delete;

    arrimxf_file_t* file() const { return fFile; }
    int descriptor() const { return fDescriptor; }
    bool recoveryNeeded() const { return fRecoveryNeeded; }
    uint64_t fileSize() const { return fFileSize; }
    // The picture essence type (ARRIMXF_PICTURE_), 0 when the library cannot say.
    uint32_t pictureType() const;

private:
    QvArriMxfOpenClip() = default;

    // The read call-back's user data is the address of this descriptor, so the object never moves.
    int fDescriptor = -1;
    uint64_t fFileSize = 0;
    arrimxf_file_t* fFile = nullptr;
    bool fRecoveryNeeded = false;
    bool fHoldsSlot = false;
};

// Whether the path is an ARRI MXF clip: extension exactly "mxf", opened without recovery, picture
// essence ARRIRAW or ProRes. A file that cannot be opened is none (0, with one log line), so the
// dispatch goes on and the file is copied as a plain file.
bool QvArriMxfIsType(const std::string& path, QvError* error);

// The picture's display size as the clip's picture descriptor gives it, in lines of the whole frame
// for a picture stored as two fields; false when the library does not open the clip whole (it opens
// the OP1a files of other makers too) or gives no display size.
bool QvMxfPictureDisplaySize(const std::string& path, uint32_t* width, uint32_t* height);
