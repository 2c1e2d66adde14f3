// A child process that holds a shared flock on a folder until released.

#include "support/FolderLockHolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace mavrel::test {

namespace {

// Reads or writes exactly `length` bytes; false at the end of the pipe or on an error.
bool Transfer(int descriptor, void* buffer, size_t length, bool reading)
{
    auto* bytes = static_cast<char*>(buffer);
    while (length > 0) {
        const ssize_t count = reading ? ::read(descriptor, bytes, length) : ::write(descriptor, bytes, length);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        bytes += count;
        length -= static_cast<size_t>(count);
    }
    return true;
}

bool ReadExactly(int descriptor, void* buffer, size_t length)
{
    return Transfer(descriptor, buffer, length, true);
}

bool WriteExactly(int descriptor, const void* buffer, size_t length)
{
    return Transfer(descriptor, const_cast<void*>(buffer), length, false);
}

// The child: only calls a forked child of a threaded process may make, on buffers of its own.
[[noreturn]] void Hold(int request, int answer)
{
    static char path[PATH_MAX + 1];
    uint32_t length = 0;
    if (!ReadExactly(request, &length, sizeof length) || length > PATH_MAX || !ReadExactly(request, path, length))
        ::_exit(0);
    path[length] = '\0';
    const int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const unsigned char result = folder < 0 || ::flock(folder, LOCK_SH) != 0 ? static_cast<unsigned char>(errno) : 0;
    WriteExactly(answer, &result, 1);
    // Held until the parent closes its end.
    char byte = 0;
    while (ReadExactly(request, &byte, 1)) {
    }
    ::_exit(0);
}

} // namespace

FolderLockHolder::FolderLockHolder()
{
    int request[2];
    int answer[2];
    if (::pipe2(request, O_CLOEXEC) != 0)
        return;
    if (::pipe2(answer, O_CLOEXEC) != 0) {
        ::close(request[0]);
        ::close(request[1]);
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(request[1]);
        ::close(answer[0]);
        Hold(request[0], answer[1]);
    }
    ::close(request[0]);
    ::close(answer[1]);
    if (child < 0) {
        ::close(request[1]);
        ::close(answer[0]);
        return;
    }
    fChild = child;
    fRequest = request[1];
    fAnswer = answer[0];
}

FolderLockHolder::~FolderLockHolder()
{
    release();
}

int FolderLockHolder::hold(const std::string& folder)
{
    const auto length = static_cast<uint32_t>(folder.size());
    unsigned char result = 0;
    if (fRequest < 0 || !WriteExactly(fRequest, &length, sizeof length) ||
        !WriteExactly(fRequest, folder.data(), folder.size()) || !ReadExactly(fAnswer, &result, 1))
        return -1;
    return result;
}

void FolderLockHolder::release()
{
    if (fRequest >= 0)
        ::close(fRequest);
    if (fAnswer >= 0)
        ::close(fAnswer);
    fRequest = fAnswer = -1;
    if (fChild > 0) {
        int status = 0;
        while (::waitpid(fChild, &status, 0) < 0 && errno == EINTR) {
        }
        fChild = -1;
    }
}

} // namespace mavrel::test
