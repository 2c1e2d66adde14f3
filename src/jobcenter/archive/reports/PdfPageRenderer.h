#pragma once
// Lays out composed HTML pages and appends them to one PDF file, on the calling thread: pages of
// 792 x 612 points at 72 dpi (so the style table's pixels are points) with a document margin of
// 10. A page whose content does not fit continues on further PDF pages; nothing is cut. Relative
// image sources resolve against a base folder (the archive's "reports" folder).
//
// Needs the program's QGuiApplication (fonts and images come through it); the reporting thread
// may be any thread.

#include "foundation/QvError.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

constexpr QvError kQvPdfRenderingFailed = 152;

constexpr double kQvPdfPageWidth = 792;
constexpr double kQvPdfPageHeight = 612;
constexpr double kQvPdfDocumentMargin = 10;

class PdfPageRenderer
{
public:
    // True when the process has a QGuiApplication.
    static bool guiApplicationExists();
    // True when the file is an image the pages can show.
    static bool isReadableImage(const std::string& path);

    // Takes the PDF's bytes in order; a non-zero code stops the PDF and is passed back.
    using WriteFunction = std::function<QvError(const char* bytes, size_t length)>;

    // `baseFolder` resolves relative image sources.
    PdfPageRenderer(WriteFunction write, std::string baseFolder, std::string title);
    ~PdfPageRenderer();
    PdfPageRenderer(const PdfPageRenderer&) = delete;
    PdfPageRenderer& operator=(const PdfPageRenderer&) = delete;

    // Lays out one composed page and draws it on as many PDF pages as it needs; 152 without a
    // QGuiApplication or when a page cannot be drawn, the write function's code when it fails.
    QvError renderPage(const std::string& html);
    // Completes the PDF (no page rendered gives one empty page); 152 or 9 as above.
    QvError finish();

private:
    struct State;
    std::unique_ptr<State> fState;
    std::string fBaseFolder;
    std::string fTitle;
};
