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
    // Each answers from the batch, asking `compute` only for the first look-up of its arguments.
    template <typename Compute>
    const std::optional<QColor>& colour(int name, Compute&& compute)
    {
        return answer(fColours, name, compute);
    }
    template <typename Compute>
    const FontAnswer& font(const std::pair<std::string, double>& faceAndPoints, Compute&& compute)
    {
        return answer(fFonts, faceAndPoints, compute);
    }
    template <typename Compute>
    const ImageAnswer& image(int name, Compute&& compute)
    {
        return answer(fImages, name, compute);
    }
    template <typename Compute>
    const QPixmap& pixmap(int name, const QSize& size, Compute&& compute)
    {
        return answer(fPixmaps, std::make_pair(name, std::make_pair(size.width(), size.height())), compute);
    }

private:
    template <typename Map, typename Key, typename Compute>
    static const typename Map::mapped_type& answer(Map& answers, const Key& key, Compute& compute)
    {
        auto found = answers.find(key);
        if (found == answers.end()) {
            found = answers.emplace(key, compute()).first;
        }
        return found->second;
    }

    std::map<int, std::optional<QColor>> fColours;
    std::map<std::pair<std::string, double>, FontAnswer> fFonts;
    std::map<int, ImageAnswer> fImages;
    std::map<std::pair<int, std::pair<int, int>>, QPixmap> fPixmaps;
    bool fOutermost = false;
    uint64_t fAppearanceChange = 0;
};
