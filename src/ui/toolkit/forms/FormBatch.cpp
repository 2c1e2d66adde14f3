#include "ui/toolkit/forms/FormBatch.h"

#include "foundation/QvFileSystem.h"
#include "shell/AppearanceProvider.h"

#include <dirent.h>

#include <unordered_map>

namespace {

// Per thread: a batch belongs to the thread that loads the rows (the main thread).
thread_local FormBatch* gBatch = nullptr;

// A folder is read only for this many paths in it, at least: for a few, a status call each is cheaper.
constexpr size_t kPathsWorthAListing = 16;

// Entries read from a folder per path looked for, at most (with a floor): a few paths dropped
// from a huge folder fall back to a status call each instead of reading it all.
constexpr size_t kEntriesPerPath = 4;
constexpr size_t kEntriesFloor = 4096;

} // namespace

FormBatch::FormBatch()
{
    if (gBatch == nullptr) {
        gBatch = this;
        fOutermost = true;
        fAppearanceChange = QvAppearanceProvider::shared().changeCount();
    }
}

FormBatch::~FormBatch()
{
    if (fOutermost) {
        gBatch = nullptr;
    }
}

FormBatch* FormBatch::current()
{
    return gBatch;
}

void FormBatch::forgetAnswersAfterAppearanceChange()
{
    const uint64_t change = QvAppearanceProvider::shared().changeCount();
    if (change != fAppearanceChange) {
        fAppearanceChange = change;
        fColours.clear();
        fFonts.clear();
        fImages.clear();
        fPixmaps.clear();
    }
}

void FormBatch::learnPathKinds(const std::vector<std::string>& paths)
{
    FormBatch* batch = current();
    std::unordered_map<std::string, std::unordered_set<std::string>> namesByFolder;
    for (const std::string& path : paths) {
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash + 1 >= path.size()) {
            continue; // a relative path or the root: asked one by one
        }
        namesByFolder[slash == 0 ? std::string("/") : path.substr(0, slash)].insert(path.substr(slash + 1));
    }
    for (auto& [folder, names] : namesByFolder) {
        if (names.size() < kPathsWorthAListing) {
            continue;
        }
        DIR* listing = ::opendir(folder.c_str());
        if (listing == nullptr) {
            continue; // an unreadable folder: its paths are asked one by one
        }
        const std::string prefix = folder == "/" ? folder : folder + "/";
        const size_t budget = std::max(kEntriesFloor, names.size() * kEntriesPerPath);
        size_t found = 0;
        for (size_t read = 0; read < budget && found < names.size(); ++read) {
            const dirent* entry = ::readdir(listing);
            if (entry == nullptr) {
                break;
            }
            // Only a plain file is answered from the listing: a link is followed, and a folder's
            // kind depends on the mount table, so both are asked as before.
            if (entry->d_type == DT_REG && names.count(entry->d_name) > 0) {
                batch->fPlainFiles.insert(prefix + entry->d_name);
                ++found;
            }
        }
        ::closedir(listing);
    }
}

QvFileSystemType QvFormPathType(const std::string& path, QvError* error)
{
    const FormBatch* batch = FormBatch::current();
    if (batch != nullptr && batch->fPlainFiles.count(path) > 0) {
        QvErrorSet(error, kQvNoError);
        return kQvFileSystemTypeFile;
    }
    return QvFileSystemGetType(path.c_str(), error);
}
