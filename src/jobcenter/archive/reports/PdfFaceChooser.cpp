// The choice of the installed face that draws each character of a PDF report's style, through fontconfig.

#include "jobcenter/archive/reports/PdfFaceChooser.h"

#include <fontconfig/fontconfig.h>

#include <mutex>

namespace {

// Fontconfig's default configuration is made once per process; queries of it may come from any
// report thread.
FcConfig* Configuration()
{
    static std::once_flag once;
    static FcConfig* configuration = nullptr;
    std::call_once(once, [] {
        if (FcInit())
            configuration = FcConfigGetCurrent();
    });
    return configuration;
}

std::mutex& QueryMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

// The faces in fontconfig's order, with the characters each has.
struct PdfFaceChooser::Sorted
{
    FcFontSet* set = nullptr;
    std::vector<FcCharSet*> characters; // owned by `set`
};

PdfFaceChooser::PdfFaceChooser(const std::vector<std::string>& families, bool bold) : fSorted(new Sorted)
{
    FcConfig* configuration = Configuration();
    if (configuration == nullptr)
        return;
    std::lock_guard<std::mutex> lock(QueryMutex());
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr)
        return;
    for (const std::string& family : families)
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(configuration, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Trimmed: a face that has no character the faces before it lack is left out.
    fSorted->set = FcFontSort(configuration, pattern, FcTrue, nullptr, &result);
    FcPatternDestroy(pattern);
    if (fSorted->set == nullptr)
        return;
    for (int at = 0; at < fSorted->set->nfont; ++at) {
        FcPattern* font = fSorted->set->fonts[at];
        FcChar8* file = nullptr;
        FcCharSet* characters = nullptr;
        int index = 0;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetCharSet(font, FC_CHARSET, 0, &characters) != FcResultMatch)
            continue;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        fFiles.push_back({reinterpret_cast<const char*>(file), index});
        fSorted->characters.push_back(characters);
    }
}

PdfFaceChooser::~PdfFaceChooser()
{
    if (fSorted->set != nullptr)
        FcFontSetDestroy(fSorted->set);
    delete fSorted;
}

uint32_t PdfFaceChooser::faceFor(char32_t character)
{
    if (const auto found = fFaceOf.find(character); found != fFaceOf.end())
        return found->second;
    uint32_t face = kNoFace;
    for (size_t at = 0; at < fSorted->characters.size(); ++at)
        if (FcCharSetHasChar(fSorted->characters[at], character)) {
            face = static_cast<uint32_t>(at);
            break;
        }
    fFaceOf.emplace(character, face);
    return face;
}

uint32_t PdfFaceChooser::faceForAll(const char32_t* characters, size_t count) const
{
    for (size_t at = 0; at < fSorted->characters.size(); ++at) {
        bool all = true;
        for (size_t index = 0; index < count && all; ++index)
            all = FcCharSetHasChar(fSorted->characters[at], characters[index]);
        if (all)
            return static_cast<uint32_t>(at);
    }
    return kNoFace;
}
