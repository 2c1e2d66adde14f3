#include "jobcenter/archive/reports/PdfPageRenderer.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QGuiApplication>
#include <QIODevice>
#include <QImageReader>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>

#include <new>
#include <string>
#include <utility>

namespace {

// Hands the bytes the PDF writer produces to the write function in large pieces (the writer
// itself writes many small ones), keeping the first failure.
class WriteFunctionDevice : public QIODevice
{
public:
    explicit WriteFunctionDevice(PdfPageRenderer::WriteFunction write) : fWrite(std::move(write)) {}
    bool isSequential() const override { return true; }
    QvError writeError() const { return fError; }

    // Hands on what is still held.
    QvError flushHeld()
    {
        if (fError == kQvNoError && !fHeld.empty())
            fError = fWrite ? fWrite(fHeld.data(), fHeld.size()) : kQvPdfRenderingFailed;
        fHeld.clear();
        return fError;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override
    {
        constexpr size_t kPieceSize = 1 << 20;
        if (fError != kQvNoError)
            return -1;
        fHeld.append(data, static_cast<size_t>(length));
        if (fHeld.size() >= kPieceSize && flushHeld() != kQvNoError)
            return -1;
        return length;
    }

private:
    PdfPageRenderer::WriteFunction fWrite;
    std::string fHeld;
    QvError fError = kQvNoError;
};

} // namespace

struct PdfPageRenderer::State
{
    explicit State(PdfPageRenderer::WriteFunction write) : device(std::move(write)) {}
    WriteFunctionDevice device;
    std::unique_ptr<QPdfWriter> writer;
    QPainter painter;
};

bool PdfPageRenderer::guiApplicationExists()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

bool PdfPageRenderer::isReadableImage(const std::string& path)
{
    QImageReader reader(QString::fromStdString(path));
    return reader.canRead();
}

PdfPageRenderer::PdfPageRenderer(WriteFunction write, std::string baseFolder, std::string title)
    : fState(std::make_unique<State>(std::move(write))), fBaseFolder(std::move(baseFolder)), fTitle(std::move(title))
{
    if (!fState->device.open(QIODevice::WriteOnly))
        return;
    fState->writer = std::make_unique<QPdfWriter>(&fState->device);
    QPdfWriter& writer = *fState->writer;
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(
        QPageSize(QSizeF(kQvPdfPageWidth, kQvPdfPageHeight), QPageSize::Point, QString(), QPageSize::ExactMatch),
        QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    writer.setCreator(QStringLiteral("Mavrel"));
    writer.setTitle(QString::fromUtf8(fTitle.data(), static_cast<qsizetype>(fTitle.size())));
}

PdfPageRenderer::~PdfPageRenderer()
{
    if (fState && fState->painter.isActive())
        fState->painter.end();
}

QvError PdfPageRenderer::renderPage(const std::string& html)
{
    if (!guiApplicationExists() || !fState->writer)
        return kQvPdfRenderingFailed;
    try {
        QPdfWriter& writer = *fState->writer;
        QPainter& painter = fState->painter;

        QTextDocument document;
        document.documentLayout()->setPaintDevice(&writer);
        // No ligatures: the PDF's text would hold "\uFB00" where the page shows "ff", in words and
        // in checksums alike. Scripts that need shaping to be legible are still shaped.
        QFont font = document.defaultFont();
        font.setStyleStrategy(QFont::PreferNoShaping);
        document.setDefaultFont(font);
        document.setDocumentMargin(kQvPdfDocumentMargin);
        document.setBaseUrl(QUrl::fromLocalFile(QString::fromStdString(fBaseFolder + "/")));
        document.setPageSize(QSizeF(kQvPdfPageWidth, kQvPdfPageHeight));
        document.setHtml(QString::fromUtf8(html.data(), static_cast<qsizetype>(html.size())));

        const int pages = document.pageCount() < 1 ? 1 : document.pageCount();
        for (int page = 0; page < pages; ++page) {
            if (!painter.isActive()) {
                if (!painter.begin(&writer))
                    return kQvPdfRenderingFailed;
            } else if (!writer.newPage()) {
                return kQvPdfRenderingFailed;
            }
            const QRectF area(0, page * kQvPdfPageHeight, kQvPdfPageWidth, kQvPdfPageHeight);
            painter.save();
            painter.translate(0, -area.top());
            document.drawContents(&painter, area);
            painter.restore();
        }
        return fState->device.writeError();
    } catch (const std::bad_alloc&) {
        return kQvPdfRenderingFailed;
    }
}

QvError PdfPageRenderer::finish()
{
    if (!fState->writer)
        return kQvPdfRenderingFailed;
    if (!fState->painter.isActive()) {
        if (!guiApplicationExists() || !fState->painter.begin(fState->writer.get()))
            return kQvPdfRenderingFailed;
    }
    const bool ended = fState->painter.end();
    if (fState->device.flushHeld() != kQvNoError)
        return fState->device.writeError();
    return ended ? kQvNoError : kQvPdfRenderingFailed;
}
