#pragma once
// Draws composed pages into one PDF file, on the calling thread: each block laid out by its kind
// (PdfPageLayout), its texts drawn from the glyphs the fonts shaped once per distinct text. Each
// composed page begins a PDF page; a block that does not fit below the blocks before it moves to a
// new PDF page, one taller than a page goes on over as many as it needs, so nothing is cut. Every
// PDF page carries its number (its place in the file, from 1) at its foot.
//
// Needs the program's QGuiApplication (fonts and images come through it); the reporting thread
// may be any thread.

#include "foundation/QvError.h"
#include "jobcenter/archive/reports/PdfFileWriter.h"
#include "jobcenter/archive/reports/PdfPageComposer.h"
#include "jobcenter/archive/reports/PdfPageLayout.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class PdfPageRenderer
{
public:
    // True when the process has a QGuiApplication.
    static bool guiApplicationExists();
    // True when the file is an image the pages can show (it decodes).
    static bool isReadableImage(const std::string& path);

    // Takes the PDF's bytes in order; a non-zero code stops the PDF and is passed back.
    using WriteFunction = std::function<QvError(const char* bytes, size_t length)>;

    // `shapedTextsKept`: how many shaped texts the fonts keep between pages (PdfFonts).
    PdfPageRenderer(WriteFunction write, std::string title, size_t shapedTextsKept = kQvPdfShapedTextsKept);
    ~PdfPageRenderer();
    PdfPageRenderer(const PdfPageRenderer&) = delete;
    PdfPageRenderer& operator=(const PdfPageRenderer&) = delete;

    // Lays out one composed page and writes it on as many PDF pages as it needs; 152 without a
    // QGuiApplication, the write function's code when it fails. A thumbnail that can no longer be
    // read is left out with a log line.
    QvError renderPage(const QvPdfComposedPage& page);
    // Completes the PDF: fonts, page list, catalog, cross-references (no page rendered gives one
    // empty page); 152 or the write function's code as above.
    QvError finish();

private:
    struct State;
    std::unique_ptr<State> fState;
};
