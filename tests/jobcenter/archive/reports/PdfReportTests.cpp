// The PDF report: how its pages are composed (items per page, the job block, clip rows and
// thumbnails) and what the written PDF holds, checked with poppler's tools.

#include "jobcenter/archive/reports/DetailedReportTestSupport.h"

#include "foundation/QvPathNames.h"
#include "jobcenter/archive/reports/PDFReporter.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "jobcenter/engine/CameraClipHook.h"
#include "jobcenter/jobs/DestinationSpace.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

namespace mavrel::test {
namespace {

struct ComposedReport
{
    QvError error = 0;
    std::string path;
    std::vector<QvPdfComposedPage> pages;
};

// Generates the job's PDF report, keeping each composed page; on a thread of its own, as the job
// and the archive make reports, when asked.
ComposedReport ComposePdf(const std::string& archiveFolder, bool onReportThread = false)
{
    EnsureGuiApplication();
    ComposedReport composed;
    QvError code = 0;
    JobArchive archive(archiveFolder.c_str(), &code);
    std::unique_ptr<Reporter> reporter(Reporter::createReporter(kQvReportFormatPDF, &archive, &composed.error));
    auto* pdf = dynamic_cast<PDFReporter*>(reporter.get());
    if (pdf == nullptr)
        return composed;
    pdf->setComposedPageObserver([&](const QvPdfComposedPage& page) { composed.pages.push_back(page); });
    if (onReportThread)
        std::thread([pdf] { pdf->generateReport(); }).join();
    else
        pdf->generateReport();
    composed.error = pdf->reportError();
    composed.path = pdf->filePath();
    return composed;
}

std::vector<const QvPdfBlock*> BlocksOf(const QvPdfComposedPage& page, QvPdfBlockKind kind)
{
    std::vector<const QvPdfBlock*> blocks;
    for (const QvPdfBlock& block : page.blocks)
        if (block.kind == kind)
            blocks.push_back(&block);
    return blocks;
}

// Items on a composed page: the job block counts 2 (one more with notes, one more with the
// modification times, one more with copies read back from memory), each section header, clip row
// and file row 1.
size_t ItemsOnPage(const QvPdfComposedPage& page)
{
    size_t items = 0;
    for (const QvPdfBlockKind kind :
         {QvPdfBlockKind::SectionHeader, QvPdfBlockKind::FileRow, QvPdfBlockKind::ClipRow, QvPdfBlockKind::Notes,
          QvPdfBlockKind::ModificationTimes, QvPdfBlockKind::ReadBack})
        items += BlocksOf(page, kind).size();
    if (!BlocksOf(page, QvPdfBlockKind::JobTitle).empty())
        items += 2;
    return items;
}

// The texts of a block's paragraph, one after the other.
std::string ParagraphText(const QvPdfBlock& block, size_t paragraph)
{
    std::string text;
    for (const QvPdfPiece& piece : block.paragraphs.at(paragraph))
        for (const QvPdfRun& run : piece)
            text += (text.empty() ? "" : " ") + run.text;
    return text;
}

// The page count pdfinfo states; 0 when it states none.
unsigned long PdfPageCount(const std::string& info)
{
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? 0 : std::stoul(info.substr(at + 6));
}

std::string WithoutSpaces(std::string text)
{
    text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }), text.end());
    return text;
}

FixtureJob PdfJob(size_t files, int32_t checksumType)
{
    FixtureJob job;
    job.jobID = "PDF Job";
    job.templateRec.reportFormat = kQvReportFormatPDF;
    job.templateRec.checksumType = checksumType;
    job.tasks = FixturePlainTasks(files, 100);
    job.writeFiles = false;
    return job;
}

FixtureTask ClipTask(const std::string& path, std::vector<FixtureThumbnail> thumbnails)
{
    FixtureTask task;
    task.relativePath = path;
    task.clip.metadata = FixtureMetadata::Valid;
    task.clip.thumbnails = std::move(thumbnails);
    return task;
}

class PdfReportTest : public DetailedReportTest
{
protected:
    // The text poppler finds.
    static std::string PdfText(const std::string& path, const std::string& options = "-layout")
    {
        return RunShell("pdftotext " + options + " " + Quoted(path) + " -").value_or("");
    }
};

TEST_F(PdfReportTest, ItemsPerPageFollowTheChecksumTypeAndTheJobBlock)
{
    struct Case
    {
        const char* name;
        size_t files;
        int32_t checksumType;
        int32_t reportType;
        std::string notes;
        std::vector<size_t> itemsPerPage;
        std::vector<std::string> timesNotes = {};
        std::vector<std::string> readBackNotes = {};
    };
    const Case cases[] = {
        {"MD5", 25, 1, 0, "", {10, 10, 8}},
        {"SHA-2 512", 25, 4, 0, "", {8, 8, 8, 4}},
        {"notes take one item", 25, 1, 0, "Roll <1> & \"2\"", {10, 10, 9}},
        {"modification times take one item", 25, 1, 0, "", {10, 10, 9}, {"rounded <1 s>"}},
        {"both take two", 25, 1, 0, "Roll", {10, 10, 10}, {"rounded"}},
        {"copies read back from memory take one item", 25, 1, 0, "", {10, 10, 9}, {}, {"read back from memory"}},
        {"summarised", 25, 1, 1, "", {2}},
        {"no tasks", 0, 1, 0, "", {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureJob job = PdfJob(c.files, c.checksumType);
        job.templateRec.reportType = c.reportType;
        job.templateRec.reportNotes = c.notes;
        job.modificationTimesNotes = c.timesNotes;
        job.readBackNotes = c.readBackNotes;
        ScopedTempDir jobs;
        const BuiltArchive built = BuildArchive(job, jobs.path(), filesRoot());
        const ComposedReport report = ComposePdf(built.folder);
        ASSERT_EQ(report.error, 0);
        if (!c.timesNotes.empty()) {
            // The destination's line, under its title.
            const std::vector<const QvPdfBlock*> times = BlocksOf(report.pages[0], QvPdfBlockKind::ModificationTimes);
            ASSERT_EQ(times.size(), 1u);
            EXPECT_EQ(ParagraphText(*times[0], 0), "Modification Times:");
            EXPECT_EQ(ParagraphText(*times[0], 1), built.destinationFolders[0] + ": " + c.timesNotes[0]);
        }
        if (!c.readBackNotes.empty()) {
            const std::vector<const QvPdfBlock*> readBack = BlocksOf(report.pages[0], QvPdfBlockKind::ReadBack);
            ASSERT_EQ(readBack.size(), 1u);
            EXPECT_EQ(ParagraphText(*readBack[0], 0), "Read Back:");
            EXPECT_EQ(ParagraphText(*readBack[0], 1), built.destinationFolders[0] + ": " + c.readBackNotes[0]);
        }
        std::vector<size_t> items;
        for (const QvPdfComposedPage& page : report.pages)
            items.push_back(ItemsOnPage(page));
        EXPECT_EQ(items, c.itemsPerPage);

        // Every page carries its number; only the first one the job block.
        for (size_t index = 0; index < report.pages.size(); ++index) {
            EXPECT_EQ(report.pages[index].number, index + 1);
            EXPECT_EQ(BlocksOf(report.pages[index], QvPdfBlockKind::JobTitle).size(), index == 0 ? 1u : 0u);
        }
    }
}

TEST_F(PdfReportTest, RowsAlternateTheirColourAndTextsAreShownAsTheyAre)
{
    FixtureJob job = PdfJob(4, 1);
    job.jobID = "Day <1> & \"2\"";
    job.tasks[2].relativePath = "a&b <i>x</i> \"q\".mov";
    ScopedTempDir jobs;
    const BuiltArchive built = BuildArchive(job, jobs.path(), filesRoot());
    const ComposedReport report = ComposePdf(built.folder);
    ASSERT_EQ(report.error, 0);
    ASSERT_EQ(report.pages.size(), 1u);

    std::vector<std::string> colours;
    for (const QvPdfBlock* row : BlocksOf(report.pages[0], QvPdfBlockKind::FileRow))
        colours.push_back(row->colour);
    ASSERT_EQ(colours.size(), 4u);
    for (size_t index = 1; index < colours.size(); ++index)
        EXPECT_NE(colours[index], colours[index - 1]);
    for (const std::string& colour : colours)
        EXPECT_TRUE(colour == "#ffffff" || colour == "#e7ebf4") << colour;

    // Texts that would be markup elsewhere are drawn as they are.
    const std::string text = PdfText(report.path);
    EXPECT_NE(text.find("Day <1> & \"2\""), std::string::npos) << text;
    EXPECT_NE(text.find("a&b <i>x</i> \"q\".mov"), std::string::npos) << text;
}

TEST_F(PdfReportTest, ClipRowsCarryTheirThumbnails)
{
    struct Case
    {
        const char* name;
        int32_t option;
        std::vector<FixtureThumbnail> thumbnails;
        size_t images;
        size_t logLines;
    };
    using T = FixtureThumbnail;
    const Case cases[] = {
        {"several per clip", 2, {T::Jpeg, T::Jpeg, T::Jpeg}, 3, 0},
        {"one per clip", 1, {T::Jpeg}, 1, 0},
        {"missing and not an image", 2, {T::Jpeg, T::Missing, T::NotImage}, 1, 2},
        {"no thumbnails asked", 0, {T::Jpeg}, 0, 0},
    };
    // Thumbnails named as clips may be.
    const std::string name = "A001 #1 & <x>%.jpg";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureJob job = PdfJob(0, 1);
        job.templateRec.thumbnailOption = c.option;
        job.tasks.push_back(ClipTask("A001C001.mov", c.thumbnails));
        std::string folder;
        std::string written;
        job.tasks[0].adjustFrame = [&](QvFrameRec* frame) {
            QvListRec* list = QvPayloadGetList(QvFrameGetPayloadForKey(frame, "kThumbnailListKey", nullptr), nullptr);
            ASSERT_NE(list, nullptr);
            char*& first = reinterpret_cast<char*&>(list->fElements[0]);
            written = first;
            folder = written.substr(0, written.rfind('/') + 1);
            std::free(first);
            first = strdup((folder + name).c_str());
        };
        ScopedTempDir jobs;
        const BuiltArchive built = BuildArchive(job, jobs.path(), filesRoot());
        if (std::filesystem::exists(written))
            std::filesystem::rename(written, folder + name);
        const size_t logsBefore = loggedTexts().size();
        const ComposedReport report = ComposePdf(built.folder);
        ASSERT_EQ(report.error, 0);
        ASSERT_EQ(report.pages.size(), 1u);
        const std::vector<const QvPdfBlock*> rows = BlocksOf(report.pages[0], QvPdfBlockKind::ClipRow);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]->thumbnailOption, c.option);
        EXPECT_EQ(rows[0]->thumbnails.size(), c.images);
        if (c.images > 0) {
            // The file as it is named in the archive's thumbnails folder.
            EXPECT_EQ(rows[0]->thumbnails[0], built.folder + "/thumbnails/" + name);
            // The images are in the PDF.
            const auto list = RunShell("pdfimages -list " + Quoted(report.path) + " | tail -n +3 | wc -l");
            ASSERT_TRUE(list.has_value());
            EXPECT_EQ(std::stoul(*list), c.images);
        }
        EXPECT_EQ(loggedTexts().size() - logsBefore, c.logLines);
    }
}

// The room the space check counts for a detailed PDF holds the PDF of clips with the largest
// thumbnails the clip tasks write, one a clip or four: in all, and for each clip more.
TEST_F(PdfReportTest, TheRoomCountedForThePdfHoldsItsClipsAndTheirThumbnails)
{
    // Every file of the card is a clip by its name.
    QvCameraClipHook clips;
    clips.fMayBeVideoFile = [](const char*) { return true; };
    const struct Restore
    {
        QvCameraClipHook previous;
        ~Restore() { QvInstallCameraClipHook(previous); }
    } restore{QvInstallCameraClipHook(clips)};
    for (const int32_t option : {1, 2}) {
        SCOPED_TRACE(option);
        std::map<size_t, std::pair<uint64_t, uint64_t>> sizes; // by clip count: the PDF's, the room counted
        for (const size_t clips : {size_t(2), size_t(12)}) {
            FixtureJob job = PdfJob(0, 1);
            job.templateRec.thumbnailOption = option;
            const std::vector<FixtureThumbnail> thumbnails(option == 2 ? 4 : 1, FixtureThumbnail::Noise);
            for (size_t index = 0; index < clips; ++index)
                job.tasks.push_back(
                    ClipTask("CLIPS/A001C" + std::to_string(100 + index) + "_250101_R1AB.mov", thumbnails));
            ScopedTempDir jobs;
            const BuiltArchive built = BuildArchive(job, jobs.path(), filesRoot());
            const ComposedReport report = ComposePdf(built.folder);
            ASSERT_EQ(report.error, 0);
            // The card's files as the job's sweep finds them.
            SourceInfoList items;
            for (const std::string& source : built.sourcePaths)
                items.push_back(
                    {source, kDefaultFileSystemKey, QvPathParentFolder(built.sourceFolder), true, false, 1000});
            sizes[clips] = {
                std::filesystem::file_size(report.path),
                QvJobOwnBytesTaken(items, QvJobOwnFilesOf(job.templateRec), 1, built.destinationFolders[0].size(), 0)};
        }
        EXPECT_GE(sizes[12].second, sizes[12].first);
        EXPECT_GE(sizes[12].second - sizes[2].second, sizes[12].first - sizes[2].first);
    }
}

TEST_F(PdfReportTest, RenderedPagesHoldEveryFileAndTheirNumbers)
{
    FixtureJob job = PdfJob(25, 1);
    job.jobID = "Render & <Check>";
    job.tasks[3].relativePath = "a&b <c> \"d\".bin";
    ScopedTempDir jobs;
    const BuiltArchive built = BuildArchive(job, jobs.path(), filesRoot());
    const ComposedReport report = ComposePdf(built.folder, true);
    ASSERT_EQ(report.error, 0);

    const std::string info = RunShell("pdfinfo " + Quoted(report.path)).value_or("");
    EXPECT_EQ(PdfPageCount(info), 3u) << info;
    EXPECT_NE(info.find("792 x 612 pts"), std::string::npos) << info;

    const std::string text = PdfText(report.path);
    EXPECT_NE(text.find("Render & <Check>"), std::string::npos);
    const std::string flat = WithoutSpaces(text);
    for (const std::string& source : built.sourcePaths)
        EXPECT_NE(flat.find(WithoutSpaces(std::string(QvPathLastComponent(source)))), std::string::npos) << source;
    for (const char* number : {"1", "2", "3"}) {
        const std::string pageText = PdfText(report.path, "-f " + std::string(number) + " -l " + number);
        EXPECT_NE(pageText.find(std::string("\n") + number + "\n"), std::string::npos) << pageText;
    }
}

TEST_F(PdfReportTest, AnOverflowingPageContinuesOnFurtherPages)
{
    FixtureJob job = PdfJob(10, 1);
    job.templateRec.reportNotes = std::string(480, 'n') + " <b>end</b>";
    // Paths far past one line each: ten rows cannot fit one page.
    for (size_t index = 0; index < job.tasks.size(); ++index) {
        std::string folder;
        for (int depth = 0; depth < 12; ++depth)
            folder += "folder_level_" + std::to_string(depth) + "_of_a_deep_card_layout/";
        job.tasks[index].relativePath = folder + "clip_" + std::to_string(index) + ".bin";
    }
    ScopedTempDir jobs;
    const BuiltArchive built = BuildArchive(job, jobs.path(), filesRoot());
    const ComposedReport report = ComposePdf(built.folder);
    ASSERT_EQ(report.error, 0);
    ASSERT_EQ(report.pages.size(), 2u);

    const std::string info = RunShell("pdfinfo " + Quoted(report.path)).value_or("");
    EXPECT_GT(PdfPageCount(info), 2u) << info;

    const std::string flat = WithoutSpaces(PdfText(report.path));
    EXPECT_NE(flat.find("<b>end</b>"), std::string::npos);
    for (size_t index = 0; index < job.tasks.size(); ++index)
        EXPECT_NE(flat.find("clip_" + std::to_string(index) + ".bin"), std::string::npos) << index;
}

// A row taller than a page (a path of thousands of bytes, twice) goes on over the next PDF pages:
// no text stands in the page number's line at the foot, and every PDF page carries its number.
TEST_F(PdfReportTest, ARowTallerThanAPageKeepsClearOfTheFootAndEveryPageHasItsNumber)
{
    FixtureJob job = PdfJob(3, 1);
    std::string folder;
    for (int depth = 0; depth < 38; ++depth)
        folder += std::string(99, static_cast<char>('a' + depth % 26)) + "/";
    job.tasks[1].relativePath = folder + "clip.bin";
    ScopedTempDir jobs;
    const BuiltArchive built = BuildArchive(job, jobs.path(), filesRoot());
    ASSERT_GT(built.sourcePaths[1].size(), 3800u);
    const ComposedReport report = ComposePdf(built.folder);
    ASSERT_EQ(report.error, 0);
    ASSERT_EQ(report.pages.size(), 1u);

    const unsigned long pages = PdfPageCount(RunShell("pdfinfo " + Quoted(report.path)).value_or(""));
    ASSERT_GE(pages, 2u);
    // Words with their boxes, page by page: the foot (below the content, 22 points above the
    // edge) holds the page's number alone.
    const std::string boxes = RunShell("pdftotext -bbox " + Quoted(report.path) + " -").value_or("");
    size_t page = 0, numbers = 0;
    std::istringstream lines(boxes);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("<page ") != std::string::npos)
            ++page;
        const size_t word = line.find("<word ");
        if (word == std::string::npos)
            continue;
        const size_t yMax = line.find("yMax=\"");
        ASSERT_NE(yMax, std::string::npos) << line;
        const double bottom = std::stod(line.substr(yMax + 6));
        const size_t open = line.find('>'), close = line.find("</word>");
        const std::string text = line.substr(open + 1, close - open - 1);
        if (bottom > 612 - 22) {
            EXPECT_EQ(text, std::to_string(page)) << "page " << page << ": " << line;
            ++numbers;
        }
    }
    EXPECT_EQ(page, pages);
    EXPECT_EQ(numbers, pages);
    // Nor is anything drawn there (the parts of a path that wraps are drawn as outlines, which
    // carry no text): at 72 dpi, no dark pixel in the foot right of the number.
    for (unsigned long number = 1; number <= pages; ++number) {
        const std::string pgm = RunShell("pdftoppm -gray -r 72 -f " + std::to_string(number) + " -l " +
                                         std::to_string(number) + " " + Quoted(report.path))
                                    .value_or("");
        std::istringstream header(pgm);
        std::string magic;
        size_t width = 0, height = 0, maximum = 0;
        header >> magic >> width >> height >> maximum;
        ASSERT_EQ(height, 612u);
        const size_t data = pgm.size() - width * height;
        size_t ink = 0;
        for (size_t row = 612 - 22; row < height; ++row)
            for (size_t column = 40; column < width; ++column)
                ink += static_cast<unsigned char>(pgm[data + row * width + column]) < 128;
        EXPECT_EQ(ink, 0u) << "page " << number;
    }
    // And the source and destination paths, each copied out whole.
    const std::string copied =
        RunShell("mutool draw -q -F txt -o - " + Quoted(report.path) + " 2>/dev/null").value_or("");
    EXPECT_EQ(CountOf(copied, built.sourcePaths[1] + "\n"), 1u) << copied;
    EXPECT_EQ(CountOf(copied, built.destinationPaths[1][0] + "\n"), 1u) << copied;
}

// Rows of copies that failed on a full drive (no checksum, 0 B, a status naming the temporary copy)
// are taller than a row of a verified copy, so ten of them run over one PDF page; the fonts forget
// their shaped texts between PDF pages (here after a handful, as after 50,000 texts in a large
// job). A row laid out before a new PDF page began still draws every text of its own: each source
// path twice (one row per drive) and each temporary copy's name once.
TEST_F(PdfReportTest, RowsOfCopiesAFullDriveFailedDrawWholeWhileTheFontsForgetTheirTexts)
{
    EnsureGuiApplication();
    QvError code = 0;
    const QvReportLabels labels = QvReportLabels::load(&code);
    ASSERT_EQ(code, 0);
    std::string bytes;
    PdfPageRenderer renderer(
        [&bytes](const char* data, size_t length) {
            bytes.append(data, length);
            return QvError(0);
        },
        "Full", 8);
    size_t composedPages = 0;
    PdfPageComposer composer(labels, 10, [&](const QvPdfComposedPage& page) {
        ++composedPages;
        return renderer.renderPage(page);
    });

    constexpr size_t kTasks = 40;
    const std::string uuid = "824B1925-F3D7-463D-A775-D3D61A4B5D23";
    std::vector<std::string> sources, temporaries;
    for (size_t index = 0; index < kTasks; ++index) {
        const std::string name = "F" + std::to_string(10000 + index) + ".bin";
        QvDetailedTaskTexts task;
        task.sourcePath = "/media/card/CARD/DIR" + std::to_string(index / 10) + "/" + name;
        task.sourceSize = "3.83 KB";
        task.sourceStatus = QvErrorCodeText(281);
        task.sourceChecksum = "d2f6d4b757c8" + std::to_string(1000 + index);
        task.copyStart = task.copyEnd = task.verifyStart = task.verifyEnd = "December 13, 2026-12_19_33";
        task.copyTotal = task.verifyTotal = "0 Seconds";
        QvDetailedDestinationTexts verified;
        verified.path = "/srv/shuttle/CARD/DIR" + std::to_string(index / 10) + "/" + name;
        verified.size = task.sourceSize;
        verified.status = labels.verified;
        verified.checksum = task.sourceChecksum;
        QvDetailedDestinationTexts failed;
        failed.path = "/media/full_drive/CARD/DIR" + std::to_string(index / 10) + "/" + name;
        failed.size = "0 B";
        const std::string temporary =
            "/media/full_drive/CARD/DIR" + std::to_string(index / 10) + "/." + name + "." + uuid + ".partial";
        failed.status =
            QvErrorCodeText(281) + " (" + QvLocalizedPrompt("kCopyStaysUnderTemporaryNameStatus", {temporary}) + ")";
        task.destinations = {verified, failed};
        for (size_t destination = 0; destination < task.destinations.size(); ++destination)
            ASSERT_EQ(composer.fileRow(task, destination, "xxHash-64"), 0);
        sources.push_back(task.sourcePath);
        temporaries.push_back(temporary);
    }
    ASSERT_EQ(composer.finish(), 0);
    ASSERT_EQ(renderer.finish(), 0);
    ScopedTempDir folder;
    const std::string pdf = folder / "full.pdf";
    WriteFile(pdf, bytes);

    const std::string info = RunShell("pdfinfo " + Quoted(pdf)).value_or("");
    EXPECT_GT(PdfPageCount(info), composedPages) << "no row ran over a page, so none was drawn after the fonts forgot";
    const std::string flat = WithoutSpaces(PdfText(pdf, ""));
    for (size_t index = 0; index < kTasks; ++index) {
        EXPECT_EQ(CountOf(flat, WithoutSpaces(sources[index])), 2u) << sources[index];
        EXPECT_EQ(CountOf(flat, WithoutSpaces(temporaries[index])), 1u) << temporaries[index];
    }
    EXPECT_NE(
        RunShell("qpdf --check " + Quoted(pdf) + " 2>&1").value_or("").find("No syntax or stream encoding errors"),
        std::string::npos);
}

// Text copied out of the PDF is what the job holds: every checksum as it is (no "\uFB00" for "ff"),
// words without ligatures, CJK names as they are (no Kangxi radical for an ideograph), and emoji
// as text, within the Basic Multilingual Plane and beyond it (drawn from Symbola's outlines).
TEST_F(PdfReportTest, CopiedTextIsWhatTheJobHolds)
{
    const std::vector<std::string> names = {"日本語のファイル.mov", "中文文件 月火水木金土日.mov", "한국어 파일.mov",
                                            "sun ☀ scissors ✂ heart ❤.mov", "clapper 🎬.mov"};
    for (const int32_t checksumType : {1, 4}) {
        SCOPED_TRACE(checksumType);
        FixtureJob job = PdfJob(12, checksumType);
        job.jobID = "Office fifty-fifty";
        for (size_t index = 0; index < names.size(); ++index)
            job.tasks[index].relativePath = names[index];
        ScopedTempDir jobs;
        const BuiltArchive built = BuildArchive(job, jobs.path(), filesRoot());
        const ComposedReport report = ComposePdf(built.folder);
        ASSERT_EQ(report.error, 0);

        const std::string text = PdfText(report.path, "");
        for (const char* ligature : {"\uFB00", "\uFB01", "\uFB02", "\uFB03", "\uFB04"})
            EXPECT_EQ(text.find(ligature), std::string::npos) << text;
        for (const char* words : {"Office fifty-fifty", "Offload Size", "Offload Finish Date"})
            EXPECT_NE(text.find(words), std::string::npos) << words << "\n" << text;

        size_t withDoubleF = 0;
        for (const std::string& checksum : built.sourceChecksums) {
            withDoubleF += checksum.find("ff") != std::string::npos;
            // The source's and the destination's.
            EXPECT_EQ(CountOf(text, checksum), 2u) << checksum << "\n" << text;
        }
        ASSERT_GT(withDoubleF, 0u) << "no checksum holds \"ff\"";
        for (size_t index = 0; index < names.size(); ++index)
            EXPECT_EQ(CountOf(text, names[index]), 2u) << names[index] << "\n" << text;
        EXPECT_NE(RunShell("pdffonts " + Quoted(report.path)).value_or("").find("Symbola"), std::string::npos);
        // The embedded faces of every kind keep the file well-formed.
        EXPECT_NE(RunShell("qpdf --check " + Quoted(report.path) + " 2>&1")
                      .value_or("")
                      .find("No syntax or stream encoding errors found"),
                  std::string::npos);
    }
}

// A report of thousands of pages: every checksum copies out of it whole, once per row that shows
// it, and the file passes an independent structure check. Dev stage only: the sanitizers make
// its 400 pages take minutes.
TEST_F(PdfReportTest, EveryChecksumOfALargeJobCopiesOut)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "dev stage only";
#endif
    FixtureJob job = PdfJob(2000, 1);
    job.destinations = {"Shuttle A", "Shuttle B"};
    ScopedTempDir jobs;
    const BuiltArchive built = BuildArchive(job, jobs.path(), filesRoot());
    const ComposedReport report = ComposePdf(built.folder);
    ASSERT_EQ(report.error, 0);
    EXPECT_EQ(report.pages.size(), 401u);

    const std::string text = PdfText(report.path, "");
    std::map<std::string, size_t> found;
    for (size_t at = 0; (at = text.find_first_of("0123456789abcdef", at)) != std::string::npos;) {
        const size_t end = std::min(text.find_first_not_of("0123456789abcdef", at), text.size());
        if (end - at == 32)
            ++found[text.substr(at, 32)];
        at = end;
    }
    ASSERT_EQ(built.sourceChecksums.size(), 2000u);
    size_t missing = 0;
    for (const std::string& checksum : built.sourceChecksums)
        // The source's and the copy's, in each destination's row.
        missing += found[checksum] != 4;
    EXPECT_EQ(missing, 0u);

    const std::optional<std::string> check = RunShell("qpdf --check " + Quoted(report.path) + " 2>&1");
    ASSERT_TRUE(check.has_value());
    EXPECT_NE(check->find("No syntax or stream encoding errors found"), std::string::npos) << *check;
}

// Run in a process of its own, the test program started again for this test alone (GoogleTest's
// "threadsafe" death-test style), where no earlier test made the application object.
TEST_F(PdfReportTest, WithoutAGuiApplicationThePdfEndsWith152)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto makeWithoutApplication = [&] {
        std::string problems;
        if (QCoreApplication::instance() != nullptr)
            problems += "an application object exists; ";
        ScopedTempDir jobs;
        const BuiltArchive built = BuildArchive(PdfJob(2, 1), jobs.path(), filesRoot());
        const MadeReport report = MakeReport(kQvReportFormatPDF, built.folder);
        if (report.reportError != 152)
            problems += "error " + std::to_string(report.reportError) + ", not 152; ";
        if (!report.contents.empty())
            problems += "a PDF was left; ";
        const std::vector<std::string> logged = loggedTexts();
        if (logged.size() != 1 || logged[0].find("PDF report of job PDF Job") == std::string::npos)
            problems += std::to_string(logged.size()) + " lines logged, not the one naming the job; ";
        std::fputs(problems.c_str(), stderr);
        std::_Exit(problems.empty() ? 0 : 1);
    };
    EXPECT_EXIT(makeWithoutApplication(), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace
} // namespace mavrel::test
