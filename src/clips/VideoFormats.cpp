// The clip formats a file is offered to, in order, and the task made for the one that takes it.

#include "clips/VideoFormats.h"

#include "foundation/QvPathNames.h"

#include <array>
#include <mutex>
#include <string>
#include <string_view>

namespace {

struct FormatSlot
{
    // Empty entries end the list; no entry at all: the format tests the content.
    std::array<std::string_view, 4> fExtensions;
    QvVideoFormatFactory fFactory = nullptr;
    // For a format that tests the content: the extensions its clips carry (ARRI's frames and MXF
    // files, Sony's MXF files), by which a clip is foreseen before its content is read.
    std::array<std::string_view, 4> fClipExtensions = {};
};

std::mutex gFormatMutex;
std::array<FormatSlot, kQvVideoFormatCount> gFormats = {{
    {{"braw"}, nullptr},
    {{"R3D", "r3d"}, nullptr},
    {{}, nullptr, {"ari", "arx", "mxf"}},
    {{"MOV", "mov", "mp4", "MP4"}, nullptr},
    {{"CRM", "RMF"}, nullptr},
    {{}, nullptr, {"MXF", "mxf"}},
}};

bool Lists(const std::array<std::string_view, 4>& extensions, std::string_view extension)
{
    for (std::string_view listed : extensions)
        if (!listed.empty() && listed == extension)
            return true;
    return false;
}

std::array<FormatSlot, kQvVideoFormatCount> CurrentFormats()
{
    std::lock_guard<std::mutex> lock(gFormatMutex);
    return gFormats;
}

} // namespace

QvVideoFormatFactory QvSetVideoFormatFactory(QvVideoFormat format, QvVideoFormatFactory factory)
{
    const size_t index = static_cast<size_t>(format);
    if (index >= kQvVideoFormatCount)
        return nullptr;
    std::lock_guard<std::mutex> lock(gFormatMutex);
    const QvVideoFormatFactory previous = gFormats[index].fFactory;
    gFormats[index].fFactory = factory;
    return previous;
}

JobTaskFile* QvCreateVideoFileForPath(const char* path, JobEngineContext* job, QvError* error)
{
    QvErrorSet(error, kQvNoError);
    if (path == nullptr)
        return nullptr;
    const std::string_view extension = QvPathExtension(path);
    for (const FormatSlot& slot : CurrentFormats()) {
        if (slot.fFactory == nullptr)
            continue;
        const bool byExtension = !slot.fExtensions[0].empty();
        if (byExtension && !Lists(slot.fExtensions, extension))
            continue;
        QvError code = kQvNoError;
        JobTaskFile* task = slot.fFactory(path, job, &code);
        if (task != nullptr || code != kQvNoError || byExtension) {
            QvErrorSet(error, code);
            return task;
        }
    }
    return nullptr;
}

bool QvMayBeVideoFileByName(const char* path)
{
    if (path == nullptr)
        return false;
    const std::string_view extension = QvPathExtension(path);
    for (const FormatSlot& slot : CurrentFormats())
        if (slot.fFactory != nullptr && (Lists(slot.fExtensions, extension) || Lists(slot.fClipExtensions, extension)))
            return true;
    return false;
}
