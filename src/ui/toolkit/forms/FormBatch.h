#pragma once
// What the rows of one load share: a form's rows made or reloaded together. While a batch lives,
// FormLook answers each colour, font and image once and the rows share the answer (a change of
// appearance meanwhile starts the answers afresh). Nothing outlives the batch, so a change shows at
// the next load. Batches nest (the outermost one answers). Main thread.

#include "foundation/QvError.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QSize>

#include <cstdint>

#include <map>
#include <optional>
#include <string>
#include <utility>

class FormBatch
{
public:
    FormBatch();
    ~FormBatch();
    FormBatch(const FormBatch&) = delete;
    FormBatch& operator=(const FormBatch&) = delete;

    // The batch in force, or null.
    static FormBatch* current();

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
    bool fOutermost = false;
    uint64_t fAppearanceChange = 0;
};
