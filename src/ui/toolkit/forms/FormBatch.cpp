// The batch that lets one load of a form's rows share the look's answers.

#include "ui/toolkit/forms/FormBatch.h"

#include "shell/AppearanceProvider.h"

namespace {

// Per thread: a batch belongs to the thread that loads the rows (the main thread).
thread_local FormBatch* gBatch = nullptr;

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
