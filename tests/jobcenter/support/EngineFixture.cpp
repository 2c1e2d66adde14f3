// The small rig of the copy and verify engine tests, and its reference checks.

#include "jobcenter/support/EngineFixture.h"

#include "foundation/QvFileSystem.h"
#include "jobcenter/engine/SourceItemTasks.h"

#include <sys/stat.h>

namespace mavrel::test {

namespace {

// Wraps the text in single quotes for the shell, turning each quote into '\'' ; "it's" becomes
// 'it'\''s'.
std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char character : text) {
        if (character == '\'')
            quoted += "'\\''";
        else
            quoted += character;
    }
    return quoted + "'";
}

} // namespace

EngineRig::EngineRig()
    : fShell(std::make_shared<RecordingShellServices>()), fScopedShell(std::make_unique<ScopedShellServices>(fShell))
{
    QvError error = kQvNoError;
    fMonitor = std::make_unique<VolumeMonitor>(&error);
    settings.keepOriginalFileModificationDate = false;
}

EngineRig::~EngineRig()
{
    // Tasks first: they may still close descriptors through the layer.
    fTasks.removeAll();
}

// Built on the first call, from the settings and template as they stand then.
StandaloneEngineContext& EngineRig::context()
{
    if (fContext == nullptr)
        fContext =
            std::make_unique<StandaloneEngineContext>("TEST-JOB", settings, templateRecord, fMonitor.get(), &fIO);
    return *fContext;
}

QvError EngineRig::addSource(const std::string& source, const std::vector<std::string>& roots)
{
    return AppendSourceItemTasks(context(), source, roots, fTasks);
}

// Linear search for an exact match of the whole path; the first match wins.
JobTask* EngineRig::task(const std::string& source)
{
    for (JobTask* task : fTasks)
        if (task->source()->path() == source)
            return task;
    return nullptr;
}

QvError EngineRig::copy()
{
    return CopyEngine::copy(context(), fTasks);
}

QvError EngineRig::verify(int32_t type)
{
    return CopyEngine::verifyForType(context(), fTasks, type);
}

// Empty, one byte, one byte either side of a chunk, exactly one chunk, and three chunks plus five
// bytes.
std::vector<uint64_t> ChunkBoundarySizes()
{
    return {0, 1, kQvChunkSize - 1, kQvChunkSize, kQvChunkSize + 1, 3 * kQvChunkSize + 5};
}

// "/d/CARD/A.mov" gives "/d/CARD/.A.mov.*.partial"; without a slash, rfind gives npos, npos + 1
// wraps to 0, and the result is ".A.mov.*.partial".
std::string TemporaryCopyPattern(const std::string& finalPath)
{
    const size_t slash = finalPath.rfind('/');
    return finalPath.substr(0, slash + 1) + "." + finalPath.substr(slash + 1) + ".*.partial";
}

bool SameFiles(const std::string& first, const std::string& second)
{
    return RunShell("cmp -s " + Quoted(first) + " " + Quoted(second)).has_value();
}

// Keeps the output up to the first space or tab; on failure gives a parenthesised message that
// never equals a digest.
std::string ReferenceDigest(const std::string& tool, const std::string& path)
{
    // Read through standard input so that odd bytes in names never reach the tool's output.
    const auto output = RunShell(tool + " < " + Quoted(path));
    if (!output)
        return "(" + tool + " failed)";
    return output->substr(0, output->find_first_of(" \t"));
}

} // namespace mavrel::test
