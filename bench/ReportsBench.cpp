// Reports of a 10,000-task archive with two destinations (built by the tests' archive fixture),
// against reading its Task.plist into a packet, the work every reporter must do anyway. Each
// report (from reading the archive to the closed file) takes at most 2 times that; more points at
// quadratic frame look-ups, string growth or set handling.
// The PDF report is measured against a bare loop that lays out and renders the same composed
// pages with QTextDocument and QPdfWriter: at most 1.3 times that, so composition, escaping and
// file handling stay small beside rendering.

#include "foundation/QvPacket.h"
#include "jobcenter/archive/JobArchive.h"
#include "jobcenter/archive/reports/PDFReporter.h"
// The tests' archive builder (it needs nothing but the back end).
#include "jobcenter/support/ArchiveFixture.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kTasks = 10000;

std::string gArchiveFolder;

void ReadTaskPlist(benchmark::State& state)
{
    QvError code = 0;
    JobArchive archive(gArchiveFolder.c_str(), &code);
    for (auto _ : state) {
        QvPacketRec* tasks = archive.createTaskArchiveDataPacket(&code);
        if (tasks == nullptr)
            state.SkipWithError("Task.plist cannot be read");
        QvPacketDestroyPacket(tasks);
    }
}
BENCHMARK(ReadTaskPlist)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);

void Report(benchmark::State& state, QvReportFormat format)
{
    QvError code = 0;
    JobArchive archive(gArchiveFolder.c_str(), &code);
    for (auto _ : state)
        if (archive.generateReport(format, {}) != 0)
            state.SkipWithError("the report failed");
}

void ChecksumList(benchmark::State& state)
{
    Report(state, kQvReportFormatChecksumList);
}
BENCHMARK(ChecksumList)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);

void MHL(benchmark::State& state)
{
    Report(state, kQvReportFormatMHL);
}
BENCHMARK(MHL)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);

void TXT(benchmark::State& state)
{
    Report(state, kQvReportFormatTXT);
}
BENCHMARK(TXT)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);

void CSV(benchmark::State& state)
{
    Report(state, kQvReportFormatCSV);
}
BENCHMARK(CSV)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);

// About 2,000 pages a run: one repetition each.
void PDF(benchmark::State& state)
{
    Report(state, kQvReportFormatPDF);
}
BENCHMARK(PDF)->Unit(benchmark::kMillisecond)->Repetitions(1)->Iterations(1);

std::vector<std::string> gComposedPages;
std::string gBarePdfPath;

// The pages the PDF reporter composes for the archive, kept for the bare loop.
bool ComposePages()
{
    QvError code = 0;
    JobArchive archive(gArchiveFolder.c_str(), &code);
    std::unique_ptr<Reporter> reporter(Reporter::createReporter(kQvReportFormatPDF, &archive, &code));
    auto* pdf = dynamic_cast<PDFReporter*>(reporter.get());
    if (pdf == nullptr)
        return false;
    pdf->setComposedPageObserver([](const std::string& page) { gComposedPages.push_back(page); });
    pdf->generateReport();
    return pdf->reportError() == 0;
}

// Lays out and renders each composed page, nothing else.
void RenderComposedPages(benchmark::State& state)
{
    const QString baseFolder = QString::fromStdString(gArchiveFolder + "/reports/");
    for (auto _ : state) {
        QFile file(QString::fromStdString(gBarePdfPath));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            state.SkipWithError("the bare PDF cannot be written");
            break;
        }
        QPdfWriter writer(&file);
        writer.setResolution(72);
        writer.setPageLayout(
            QPageLayout(QPageSize(QSizeF(792, 612), QPageSize::Point, QString(), QPageSize::ExactMatch),
                        QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QPainter painter;
        for (const std::string& html : gComposedPages) {
            QTextDocument document;
            document.documentLayout()->setPaintDevice(&writer);
            document.setDocumentMargin(10);
            document.setBaseUrl(QUrl::fromLocalFile(baseFolder));
            document.setPageSize(QSizeF(792, 612));
            document.setHtml(QString::fromUtf8(html.data(), qsizetype(html.size())));
            for (int page = 0; page < document.pageCount(); ++page) {
                if (!painter.isActive())
                    painter.begin(&writer);
                else
                    writer.newPage();
                painter.save();
                painter.translate(0, -page * 612.0);
                document.drawContents(&painter, QRectF(0, page * 612.0, 792, 612));
                painter.restore();
            }
        }
        painter.end();
    }
}
BENCHMARK(RenderComposedPages)->Unit(benchmark::kMillisecond)->Repetitions(1)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // The PDF report lays out text through the application's fonts; no window is ever shown.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    char folderTemplate[] = "/tmp/mavrel-reports-bench-XXXXXX";
    if (mkdtemp(folderTemplate) == nullptr)
        return 1;
    const std::string root = folderTemplate;
    mavrel::test::FixtureJob job;
    job.templateRec.checksumType = 1;
    job.destinations = {"Shuttle A", "Shuttle B"};
    job.writeFiles = false;
    job.tasks = mavrel::test::FixturePlainTasks(kTasks, 1 << 20);
    for (size_t index = 0; index < kTasks; ++index)
        job.tasks[index].relativePath =
            "DCIM/" + std::to_string(index / 500) + "/A001C" + std::to_string(index) + ".mov";
    try {
        gArchiveFolder = mavrel::test::BuildArchive(job, root + "/Jobs", root).folder;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }

    gBarePdfPath = root + "/bare.pdf";
    if (!ComposePages()) {
        std::fprintf(stderr, "the PDF report of the archive failed\n");
        return 1;
    }

    if (!bench::InitializeBenchmarks(&argc, argv))
        return 1;
    bench::RatioReporter reporter(bench::RatioReporter::Keep::Fastest);
    bench::RunBenchmarks(reporter);
    for (const char* name : {"ChecksumList", "MHL", "TXT", "CSV"})
        reporter.printRatio((std::string(name) + " / reading Task.plist").c_str(), name, "ReadTaskPlist", 2,
                            "at most 2");
    reporter.printRatio("PDF / rendering its pages", "PDF", "RenderComposedPages", 2, "at most 1.3");
    std::filesystem::remove_all(root);
    return 0;
}
