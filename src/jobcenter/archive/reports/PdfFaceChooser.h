#pragma once
// Which installed face draws each character of a PDF report's style: the style's own families in
// their order, then every other face fontconfig sorts behind them, and for each character the
// first of these that has it. One chooser serves one style (families and weight) of one report.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// A face on disk: its file and its number in a collection.
struct PdfFaceFile
{
    std::string path;
    int index = 0;
};

class PdfFaceChooser
{
public:
    static constexpr uint32_t kNoFace = UINT32_MAX;

    PdfFaceChooser(const std::vector<std::string>& families, bool bold);
    ~PdfFaceChooser();
    PdfFaceChooser(const PdfFaceChooser&) = delete;
    PdfFaceChooser& operator=(const PdfFaceChooser&) = delete;

    // The face that has the character: an index into the sorted faces; kNoFace when no installed
    // face has it.
    uint32_t faceFor(char32_t character);
    // The first face that has every one of the characters; kNoFace when none has them all.
    uint32_t faceForAll(const char32_t* characters, size_t count) const;
    // The style's first face (its first family as fontconfig found it); kNoFace without any face.
    uint32_t firstFace() const { return fFiles.empty() ? kNoFace : 0; }
    const PdfFaceFile& file(uint32_t face) const { return fFiles[face]; }

private:
    struct Sorted;
    Sorted* fSorted = nullptr;
    std::vector<PdfFaceFile> fFiles;
    std::unordered_map<char32_t, uint32_t> fFaceOf;
};
