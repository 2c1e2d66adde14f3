// The offload folder path a job copies into on a destination taken from a preset.

#include "jobcenter/jobs/OffloadFolderName.h"

#include "foundation/QvPathNames.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace {

// Trailing slashes are trimmed but a lone "/" is kept. So "/Vol/" gives "/Vol/name", "/" gives
// "/name", and "" gives "/name".
std::string joinName(const std::string& folder, const std::string& name)
{
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty() || path.back() != '/')
        path += '/';
    return path + name;
}

// Anything at all, a dangling link included, takes the name.
bool somethingAt(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

} // namespace

std::string QvOffloadFolderPath(const std::string& destination, const std::string& name, QvError* error)
{
    QvErrorSet(error, kQvNoError);
    if (name.empty())
        return destination;
    const std::string wanted = joinName(destination, name);
    if (!somethingAt(wanted))
        return wanted;

    const size_t underscore = name.rfind('_');
    // A leading "_" is not a cut point: "_A" keeps its whole name as the stem, while "A001_x"
    // gives "A001".
    const std::string stem = underscore != std::string::npos && underscore > 0 ? name.substr(0, underscore) : name;
    QvError code = kQvNoError;
    // EvaluatePath's result is freed with free() when freePath goes out of scope; its text is
    // copied into the returned string first.
    const std::unique_ptr<char, decltype(&free)> freePath(
        EvaluatePath(joinName(destination, stem).c_str(), &code, true, kQvFileSystemTypeDirectory), &free);
    if (freePath == nullptr) {
        QvErrorSet(error, code != kQvNoError ? code : kQvPathNoFreeName);
        return std::string();
    }
    return freePath.get();
}
