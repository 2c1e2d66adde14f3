// Reading a small file whole.

#include "platform/WholeFileRead.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool QvReadWholeFile(const std::string& path, std::string& content)
{
    // Cleared first, so even an open failure returns with no stale text from an earlier call.
    content.clear();
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    char buffer[16384];
    bool complete = false;
    for (;;) {
        const ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // Only end of file (0) counts as complete; a failed read (negative) stops with the
            // bytes read so far kept.
            complete = count == 0;
            break;
        }
        content.append(buffer, static_cast<size_t>(count));
    }
    close(descriptor);
    return complete;
}
