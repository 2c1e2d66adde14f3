#pragma once
// What the rows of one bulk load share: a drop of a card's thousands of frame files, or a form
// reloaded with them. While a batch lives, FormLook answers each colour, font and image once and
// the rows share the answer (a change of appearance meanwhile starts the answers afresh), and the
// paths that share a folder are classified from one reading of that folder instead of a status
// call per path. Nothing outlives the batch, so a change shows at the next load. Batches nest (the
// outermost one answers). Main thread.

#include "foundation/QvError.h"
#include "foundation/QvPathNames.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QSize>

#include <cstdint>

#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

class FormBatch
{
public:
    FormBatch();
    ~FormBatch();
    FormBatch(const FormBatch&) = delete;
    FormBatch& operator=(const FormBatch&) = delete;

    // The batch in force, or null.
    static FormBatch* current();

    // Reads once each folder that many of these paths share, to know which of them are plain files.
    void learnPathKinds(const std::vector<std::string>& paths);

    // The answers FormLook shares while the batch lives, by the look-up's arguments; forgotten
    // when the appearance has changed since they were given.
    void forgetAnswersAfterAppearanceChange();
    struct FontAnswer
    {
        std::optional<QFont> font;
        QvError error = kQvNoError;
    };
    struct ImageAnswer
    {
        std::optional<QIcon> icon;
        QvError error = kQvNoError;
    };
    std::map<int, std::optional<QColor>> fColours;
    std::map<std::pair<std::string, double>, FontAnswer> fFonts;
    std::map<int, ImageAnswer> fImages;
    std::map<std::pair<int, std::pair<int, int>>, QPixmap> fPixmaps;

private:
    friend QvFileSystemType QvFormPathType(const std::string& path, QvError* error);

    bool fOutermost = false;
    uint64_t fAppearanceChange = 0;
    // Paths a folder listing showed as plain files (not links).
    std::unordered_set<std::string> fPlainFiles;
};

// The kind of a path as QvFileSystemGetType gives it; a plain file the batch in force has seen in
// its folder's listing is answered without asking the file system again.
QvFileSystemType QvFormPathType(const std::string& path, QvError* error);
