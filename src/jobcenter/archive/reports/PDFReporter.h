#pragma once
// The offload report as a PDF (format 1, "pdf"): composed in pages of 10 items (8 for SHA-2 512)
// and drawn page by page on the reporting thread straight into the report file. Needs the
// program's QGuiApplication: without one the report ends with 152 and a log line.

#include "jobcenter/archive/reports/OffloadDetailedReporter.h"
#include "jobcenter/archive/reports/PdfPageComposer.h"
#include "jobcenter/archive/reports/PdfPageRenderer.h"

#include <functional>
#include <memory>

class PDFReporter : public OffloadDetailedReporter
{
public:
    PDFReporter() = default;
    ~PDFReporter() override;

    QvError setupReport() override;
    QvError writeReport() override;
    // Renders the last page, completes the PDF, then syncs and closes the file.
    QvError cleanupReport() override;
    std::string extension() override { return "pdf"; }
    // One pass for the clips, one for the files.
    unsigned long long calculateItemsToWrite() override { return 2ull * taskFrameCount(); }
    QvError writeContentFromTaskPacket() override;

    // 8 with SHA-2 512, whose checksums are longer, else 10.
    unsigned itemsPerPage() const { return checksumType() == 4 ? 8 : 10; }
    // Called with each composed page before it is drawn (for a look at the composition).
    void setComposedPageObserver(std::function<void(const QvPdfComposedPage& page)> observer)
    {
        fPageObserver = std::move(observer);
    }

protected:
    // Names by their bytes, unescaped: the page draws each byte that is not UTF-8 and each control
    // as its code and carries that code as its text, as the TXT report writes it (PdfVisibleCodes).
    bool writesNameBytes() const override { return true; }
    bool escapesNameBytes() const override { return false; }

private:
    QvError writeClipPass();
    QvError writeFilePass();
    // The image files of the task's thumbnails that can be shown; each missing one is logged.
    std::vector<std::string> thumbnailFiles(const QvTaskInfoRecV2& task) const;

    std::unique_ptr<PdfPageRenderer> fRenderer;
    std::unique_ptr<PdfPageComposer> fComposer;
    std::function<void(const QvPdfComposedPage& page)> fPageObserver;
};
