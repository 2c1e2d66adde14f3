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
};

std::mutex gFormatMutex;
std::array<FormatSlot, kQvVideoFormatCount> gFormats = {{
    {{"braw"}, nullptr},
    {{"R3D", "r3d"}, nullptr},
    {{}, nullptr},
    {{"MOV", "mov", "mp4", "MP4"}, nullptr},
    {{"CRM", "RMF"}, nullptr},
    {{}, nullptr},
}};

bool ListsExtension(const FormatSlot& slot, std::string_view extension)
{
    for (std::string_view listed : slot.fExtensions)
        if (!listed.empty() && listed == extension)
            return true;
    return false;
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
    std::array<FormatSlot, kQvVideoFormatCount> formats;
    {
        std::lock_guard<std::mutex> lock(gFormatMutex);
        formats = gFormats;
    }
    const std::string_view extension = QvPathExtension(path);
    for (const FormatSlot& slot : formats) {
        if (slot.fFactory == nullptr)
            continue;
        const bool byExtension = !slot.fExtensions[0].empty();
        if (byExtension && !ListsExtension(slot, extension))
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
