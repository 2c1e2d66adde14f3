// One destination folder of a preset, held through its bookmark file.

#include "jobcenter/config/PresetManagerV2.h"

#include "foundation/QvFileSystem.h"

// ---- PresetPathV2 ----

PresetPathV2::PresetPathV2(const std::string& folderPath, const std::string& presetFolder,
                           const std::string& bookmarkName)
    : fPath(folderPath)
{
    fBookmark = std::make_unique<BookmarkPath>(bookmarkName.c_str(), presetFolder.c_str());
    *fErrorRef = fBookmark->error();
    if (error() != kQvNoError)
        return;
    // A missing bookmark file (or one that is damaged) is made anew; a stale one is kept as it is.
    QvError code = PathExists(fBookmark->plistPath()) ? fBookmark->load(fPath.c_str()) : kQvBookmarkNotMade;
    if (code != kQvNoError)
        fBookmark->set(fPath.c_str());
    startBookmarkAccess();
}

PresetPathV2::~PresetPathV2()
{
    stopBookmarkAccess();
}

QvError PresetPathV2::startBookmarkAccess()
{
    if (!fBookmark || !fBookmark->isResolved())
        return kQvPresetBookmarkNotResolved;
    return fBookmark->startBookmarkAccess();
}

void PresetPathV2::stopBookmarkAccess()
{
    if (fBookmark && fBookmark->isAccessing())
        fBookmark->endBookmarkAccess();
}

bool PresetPathV2::available()
{
    if (!fBookmark || fBookmark->error() != kQvNoError || !IsDirectory(fPath))
        return false;
    stopBookmarkAccess();
    QvError code = fBookmark->load(fPath.c_str());
    if (code != kQvNoError && code != kQvBookmarkOtherPath)
        code = fBookmark->set(fPath.c_str());
    return code == kQvNoError && startBookmarkAccess() == kQvNoError;
}
