#pragma once
// The one walk over a folder tree, for the directory walks, the folder copy and the remover.
//
// Each folder is listed whole and its listing kept, then its entries are visited in listing order,
// descending into a folder where the visitor asks (depth first, a folder's subtree where the
// folder stands). A folder is entered by name relative to its parent, never through a link, and left
// again for that parent after checking that its ".." is still the parent it came from. The folders
// of the first 16 levels stay open while the folders in them are walked, so the walk goes back up to
// them without opening them again; a deeper one is opened again through "..". A walk therefore
// holds at most 19 descriptors at a time whatever the depth, and never leaves the tree through a
// link, even one swapped in while it runs.

#include "foundation/QvError.h"

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One entry of a folder as the walk hands it over.
struct QvTreeEntry
{
    const std::string& path; // "<top>/<...>/<name>", of any length
    std::string_view name;
    int folder;                // descriptor of the folder that holds the entry, for the *at calls
    mode_t type;               // S_IFREG, S_IFDIR, S_IFLNK, ...
    const struct stat* status; // examined without following a link; null unless asked for
    size_t depth;              // 1 for the entries of the top folder
};

class QvTreeVisitor
{
public:
    virtual ~QvTreeVisitor() = default;

    // Entries this refuses (by their name and full path) are neither examined nor visited.
    virtual bool wants(std::string_view /*name*/, const std::string& /*path*/) { return true; }
    // An entry of the folder being walked; setting `descend` for a folder walks it next. A non-zero
    // result ends the walk with that code.
    virtual QvError visit(const QvTreeEntry& entry, bool& descend) = 0;
    // A folder walked into has been walked whole; `folder.folder` is its parent's descriptor and
    // `folder.status` its own. A non-zero result ends the walk with that code.
    virtual QvError leave(const QvTreeEntry&) { return kQvNoError; }
    // A folder (the top one at depth 0) could not be opened or listed whole, or an entry could not
    // be examined; `error` is the errno. 0 goes on without it; anything else ends the walk with
    // that code.
    virtual QvError failed(const std::string& path, int error, size_t depth) = 0;
};

struct QvTreeWalkOptions
{
    bool followTopLink = false; // the top folder may be given as a link to a folder
    bool examine = false;       // every entry is examined (QvTreeEntry::status)
};

// Walks the folder `top`. 0, or the first non-zero code of the visitor; when a folder cannot be
// left because it was moved out of its parent meanwhile, the code of `failed` for the parent with
// ENOENT (7 when that is 0).
QvError QvWalkTree(const std::string& top, const QvTreeWalkOptions& options, QvTreeVisitor& visitor);

// One entry of a folder's listing; `type` is 0 when the file system does not tell it.
struct QvTreeListing
{
    std::string name;
    mode_t type = 0;
};

// The entries of the open folder other than "." and "..", in the order the system lists them,
// read whole. 0, or the errno of a listing that cannot be read whole (`entries` is then empty).
int QvTreeListFolder(int folder, std::vector<QvTreeListing>& entries);
