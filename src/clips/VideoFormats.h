#pragma once
// The camera-clip formats a job's files are offered to, in the order they are tried. A format
// with extensions decides alone for a path whose extension (the text after the last "." of the
// last component, compared exactly) is one of them: the later formats are not tried. A format
// without extensions tests the content and passes the path on by answering null with 0. An empty
// slot (no factory: the format is not built yet) recognises nothing. Safe from any thread.

#include "foundation/QvError.h"

#include <cstddef>
#include <cstdint>

class JobEngineContext;
class JobTaskFile;

enum class QvVideoFormat : uint8_t
{
    kBlackmagicRaw, // "braw"
    kRed,           // "R3D", "r3d"
    kArri,          // content: "ari" and "arx" frames, MXF files
    kQuickTime,     // "MOV", "mov", "mp4", "MP4"
    kCanon,         // "CRM", "RMF"
    kSony,          // content
};
constexpr size_t kQvVideoFormatCount = 6;

// A new clip task for the path (owned by the job), or null: with 0 when the path is not of this
// format, with the code when recognising or making the task failed.
typedef JobTaskFile* (*QvVideoFormatFactory)(const char* path, JobEngineContext* job, QvError* error);

// Puts the factory into the slot (null: empty) and returns the one it held.
QvVideoFormatFactory QvSetVideoFormatFactory(QvVideoFormat format, QvVideoFormatFactory factory);

// Offers the path to the formats in order: the first task made is returned; an error ends the
// walk and is returned with null; null with 0 when no format takes the path.
JobTaskFile* QvCreateVideoFileForPath(const char* path, JobEngineContext* job, QvError* error);

// Whether a built format may take the path, by its extension: one a format decides by, or one the
// clips of a format that tests the content carry. A clip of such a format under another name is not
// foreseen.
bool QvMayBeVideoFileByName(const char* path);
