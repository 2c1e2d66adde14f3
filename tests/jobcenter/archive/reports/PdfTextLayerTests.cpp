// The names of a PDF report as its readers take them out and as its pages show them: poppler's
// pdftotext, MuPDF's mutool and pypdf each copy out every name as the TXT report holds it, in
// every script; the glyphs stand in the order the bidirectional algorithm gives, a control
// character shows as its code instead of turning the name around, and a character no face has is
// a box and a log line.

#include "jobcenter/archive/reports/DetailedReportTestSupport.h"

#include "platform/ResourcePaths.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace mavrel::test {
namespace {

struct NameCase
{
    const char* file; // for the screenshots
    std::string name;
    // The characters in the order the page shows them from the left, as a name in a path and as a
    // job ID or notes (both in the direction of the first letter); empty: as the name.
    std::string drawnAsPath = {};
    std::string drawnAsJobID = {};
    // How many of the job ID, notes, source path and destination path MuPDF copies out whole.
    size_t wholeInMutool = 4;
    // ... and pdftotext, less the marks it puts around the runs it turned around.
    size_t wholeInPdftotext = 4;
    // False: the name is too long for a report's file name, so the job has an ID of its own and
    // the name stands in three places (the notes and the two paths).
    bool nameIsJobID = true;
    // The name as the TXT report writes it, and both paths copy out; empty: as it is.
    std::string written = {};
};

std::string Repeated(const std::string& text, size_t times)
{
    std::string repeated;
    for (size_t at = 0; at < times; ++at)
        repeated += text;
    return repeated;
}

const std::vector<NameCase>& Names()
{
    static const std::vector<NameCase> names = {
        {"latin-nfc", "Caf\u00e9_cr\u00e8me.mov"},
        {"latin-nfd", "Cafe\u0301_cre\u0300me.mov"},
        {"greek", "\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1_\u03ba\u03cc\u03c3\u03bc\u03b5.mov"},
        {"cyrillic", "\u041f\u0440\u0438\u0432\u0435\u0442_\u043c\u0438\u0440.mov"},
        {"cjk", "\u6771\u4eac_\u65e5\u672c\u8a9e\u30d5\u30a1\u30a4\u30eb.mov"},
        // As a job ID the text reads from the right, so ".mov" stands at its left end, where MuPDF
        // takes it for a line of its own; in a path the name reads left to right, ".mov" on the
        // right. pdftotext turns only the Hebrew run around: the paths come out whole, the job ID
        // and notes with ".mov" in front.
        {"hebrew", "\u05e9\u05dc\u05d5\u05dd.mov", "\u05dd\u05d5\u05dc\u05e9.mov", "mov.\u05dd\u05d5\u05dc\u05e9", 2,
         2},
        // The right-to-left run shows reversed, its number still read from the left; pdftotext's
        // simpler rule puts the number on the wrong side of the runs around it.
        {"hebrew-digits", "clip_\u05e9\u05dc\u05d5\u05dd_123_\u05e2\u05d5\u05dc\u05dd.dat",
         "clip_\u05dd\u05dc\u05d5\u05e2_123_\u05dd\u05d5\u05dc\u05e9.dat",
         "clip_\u05dd\u05dc\u05d5\u05e2_123_\u05dd\u05d5\u05dc\u05e9.dat", 4, 0},
        {"arabic-digits", "\u062a\u0642\u0631\u064a\u0631_2024_\u0645\u0631\u062d\u0628\u0627.mov",
         "\u0627\u0628\u062d\u0631\u0645_2024_\u0631\u064a\u0631\u0642\u062a.mov",
         "mov.\u0627\u0628\u062d\u0631\u0645_2024_\u0631\u064a\u0631\u0642\u062a", 2, 0},
        // The job ID and notes copy out as they are, the paths as the TXT writes them.
        {"override", "rtl\u202eoverride_gpj.exe", "rtl\u27e8U+202E\u27e9override_gpj.exe", "", 2, 2, true,
         "rtl\u27e8U+202E\u27e9override_gpj.exe"},
        {"zero-width-space", "clip\u200b001.mov", "clip\u27e8U+200B\u27e9001.mov", "", 2, 2, true,
         "clip\u27e8U+200B\u27e9001.mov"},
        {"devanagari", "\u0928\u092e\u0938\u094d\u0924\u0947_\u0926\u0941\u0928\u093f\u092f\u093e.dat"},
        {"thai", "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35_\u0e0a\u0e32\u0e27\u0e42\u0e25\u0e01.dat"},
        {"tamil", "\u0b95\u0bca\u0bb4\u0bc1\u0bae\u0bcd\u0baa\u0bc1_\u0bb5\u0ba3\u0b95\u0bcd\u0b95\u0bae\u0bcd.dat"},
        {"emoji-sequence", "team_\U0001F469\u200d\U0001F4BB_\U0001F468\u200d\U0001F469\u200d\U0001F467.mov"},
        {"flag", "flag_\U0001F1EF\U0001F1F5.mov"},
        {"no-face", "new_\U0001FAE8_face.mov"},
        // Scripts whose shaping stacks letters or draws a vowel before the consonant it follows.
        {"tibetan", "\u0f56\u0f7c\u0f51\u0f0b\u0f61\u0f72\u0f42_\u0f56\u0f66\u0f92\u0fb2\u0f74\u0f56\u0f66.dat"},
        {"myanmar", "\u1019\u103c\u1014\u103a\u1019\u102c_\u1000\u103b\u1031\u1038\u1007\u1030\u1038.dat"},
        {"gurmukhi", "\u0a28\u0a4b\u0a1f_\u0a2a\u0a70\u0a1c\u0a3e\u0a2c\u0a40_\u0a15\u0a3f\u0a24\u0a3e\u0a2c.dat"},
        {"bengali", "\u09ac\u09be\u0982\u09b2\u09be_\u0995\u09cd\u09b7\u09c7\u09a4\u09cd\u09b0.dat"},
        {"khmer", "\u1797\u17b6\u179f\u17b6\u1781\u17d2\u1798\u17c2\u179a.dat"},
        {"malayalam", "\u0d2e\u0d32\u0d2f\u0d3e\u0d33\u0d02_\u0d15\u0d4d\u0d37\u0d47\u0d24\u0d4d\u0d30\u0d02.dat"},
        // Names longer than a line: under the 30-byte card path of these tests ("/tmp/mavrel-test-XXXXXX/Card/")
        // each wraps within the name.
        {"long-ascii", std::string(251, 'a') + ".mov", "", "", 3, 3, false},
        {"long-cjk", Repeated("\u6771", 83) + ".mov", "", "", 3, 3, false},
    };
    return names;
}

// The characters of U+202A to U+202C that pdftotext puts around each run it turned around.
constexpr const char* kPopplerMarks[] = {"\u202a", "\u202b", "\u202c"};

std::string WithoutMarks(std::string text)
{
    for (const char* mark : kPopplerMarks)
        for (size_t found = text.find(mark); found != std::string::npos; found = text.find(mark))
            text.erase(found, 3);
    return text;
}

// pdftotext turns every run of right-to-left characters around (and marks it with U+202B and
// U+202C): the text with those runs turned back, which is the order of the glyphs on the page.
std::string InPageOrder(const std::string& text)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const size_t open = text.find(kPopplerMarks[1], at);
        if (open == std::string::npos) {
            out += text.substr(at);
            break;
        }
        out += text.substr(at, open - at);
        const size_t close = text.find(kPopplerMarks[2], open);
        const std::string run =
            text.substr(open + 3, close == std::string::npos ? std::string::npos : close - open - 3);
        // The run's characters in reverse order.
        std::vector<std::string> characters;
        for (size_t c = 0; c < run.size();) {
            size_t length = 1;
            while (c + length < run.size() && (static_cast<unsigned char>(run[c + length]) & 0xC0) == 0x80)
                ++length;
            characters.push_back(run.substr(c, length));
            c += length;
        }
        for (auto it = characters.rbegin(); it != characters.rend(); ++it)
            out += *it;
        at = close == std::string::npos ? text.size() : close + 3;
    }
    return WithoutMarks(out);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

std::string ScreenshotFolder()
{
    const std::filesystem::path folder =
        std::filesystem::weakly_canonical(QvPlatformExecutableFolder() + "/../artifacts/screenshots/PdfReport");
    std::filesystem::create_directories(folder);
    return folder.string();
}

// What the process writes to its standard error while it lives.
class StandardErrorCapture
{
public:
    explicit StandardErrorCapture(const std::string& file)
    {
        std::fflush(stderr);
        fSaved = dup(STDERR_FILENO);
        const int target = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(target, STDERR_FILENO);
        close(target);
    }
    ~StandardErrorCapture()
    {
        std::fflush(stderr);
        dup2(fSaved, STDERR_FILENO);
        close(fSaved);
    }

private:
    int fSaved = -1;
};

class PdfTextLayerTest : public DetailedReportTest
{
protected:
    struct Made
    {
        std::string pdf, txt;
        BuiltArchive built;
    };

    // A job named by `jobID`, with `notes`, whose one file is named `name`; its PDF and TXT.
    Made make(const std::string& jobID, const std::string& notes, const std::string& name, size_t tasks = 1)
    {
        return make(jobID, notes, std::vector<std::string>(std::min<size_t>(tasks, 1), name), tasks);
    }
    // The same with files named `names` first, of `tasks` files.
    Made make(const std::string& jobID, const std::string& notes, const std::vector<std::string>& names, size_t tasks)
    {
        FixtureJob job;
        job.jobID = jobID;
        job.templateRec.reportNotes = notes;
        job.templateRec.checksumType = 1;
        job.writeFiles = false;
        job.tasks = FixturePlainTasks(tasks, 100);
        for (size_t at = 0; at < names.size() && at < tasks; ++at)
            job.tasks[at].relativePath = names[at];
        EnsureGuiApplication();
        Made made;
        made.built = BuildArchive(job, fJobs.path() + "/" + std::to_string(fMade++), filesRoot());
        const MadeReport pdf = MakeReport(kQvReportFormatPDF, made.built.folder);
        EXPECT_EQ(pdf.reportError, 0);
        made.pdf = pdf.path;
        made.txt = MakeReport(kQvReportFormatTXT, made.built.folder).contents;
        return made;
    }

    // Page 1 as poppler draws it, as a greyscale picture (PGM).
    static std::string Rendered(const std::string& pdf)
    {
        return RunShell("pdftoppm -gray -r 100 -f 1 -l 1 " + Quoted(pdf)).value_or("");
    }

    // The characters MuPDF places on page 1, line by line from the top, each line from the left.
    static std::vector<std::string> LinesAsPlaced(const std::string& pdf)
    {
        const std::string xml = RunShell("mutool draw -q -F stext -o - " + Quoted(pdf) + " 1 2>/dev/null").value_or("");
        const auto attribute = [](const std::string& element, const std::string& name) {
            const size_t at = element.find(" " + name + "=\"");
            if (at == std::string::npos)
                return std::string();
            const size_t begin = at + name.size() + 3;
            return element.substr(begin, element.find('"', begin) - begin);
        };
        const auto unescaped = [](std::string text) {
            if (text.rfind("&#x", 0) == 0) {
                const char32_t character = static_cast<char32_t>(std::stoul(text.substr(3), nullptr, 16));
                return QString::fromUcs4(&character, 1).toStdString();
            }
            for (const auto& [entity, character] : {std::pair<std::string, std::string>{"&lt;", "<"},
                                                    {"&gt;", ">"},
                                                    {"&quot;", "\""},
                                                    {"&apos;", "'"},
                                                    {"&amp;", "&"}})
                for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
                    text.replace(at, entity.size(), character);
            return text;
        };
        // Baseline -> x -> characters; a character within 2 points of a line's first baseline (a
        // mark set higher or lower) belongs to that line.
        std::map<double, std::multimap<double, std::string>> lines;
        std::vector<std::pair<double, std::pair<double, std::string>>> characters;
        for (size_t at = xml.find("<char "); at != std::string::npos; at = xml.find("<char ", at + 1)) {
            const std::string element = xml.substr(at, xml.find("/>", at) - at);
            characters.push_back({std::stod(attribute(element, "y")),
                                  {std::stod(attribute(element, "x")), unescaped(attribute(element, "c"))}});
        }
        std::sort(characters.begin(), characters.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [baseline, character] : characters) {
            const auto line = lines.empty() || baseline - lines.rbegin()->first > 2
                                  ? lines.emplace(baseline, std::multimap<double, std::string>()).first
                                  : std::prev(lines.end());
            line->second.insert(character);
        }
        std::vector<std::string> texts;
        for (const auto& [baseline, placed] : lines) {
            std::string& text = texts.emplace_back();
            for (const auto& [x, character] : placed)
                text += character;
        }
        return texts;
    }

    // Dark pixels of a PGM picture in the band from the top to `bottom` pixels.
    static size_t InkInTopBand(const std::string& pgm, size_t bottom)
    {
        std::istringstream header(pgm);
        std::string magic;
        size_t width = 0, height = 0, maximum = 0;
        header >> magic >> width >> height >> maximum;
        const size_t data = pgm.size() - width * height;
        size_t ink = 0;
        for (size_t at = data; at < data + width * std::min(bottom, height); ++at)
            ink += static_cast<unsigned char>(pgm[at]) < 128;
        return ink;
    }

    ScopedTempDir fJobs;
    size_t fMade = 0;
};

// One name of the table, as a file name, the job ID and the notes: each its own test, as the
// readers run over its report take a while under the sanitizers.
class PdfTextLayerNameTest : public PdfTextLayerTest, public ::testing::WithParamInterface<size_t>
{
};

TEST_P(PdfTextLayerNameTest, CopiesOutAsTheTxtReportHoldsItAndShowsInTheBidirectionalOrder)
{
    const NameCase& c = Names()[GetParam()];
    const std::string standardError = fJobs.path() + "/stderr.txt";
    Made one;
    {
        // Nothing on standard error, whatever the script.
        StandardErrorCapture capture(standardError);
        one = make(c.nameIsJobID ? c.name : "Long names", c.name, c.name);
    }
    EXPECT_EQ(ReadFile(standardError), "");

    // pypdf, as Debian ships it: the text beside the PDF.
    const std::string script = "import sys, pypdf\n"
                               "path = sys.argv[1]\n"
                               "text = ''.join(page.extract_text() for page in pypdf.PdfReader(path).pages)\n"
                               "open(path + '.pypdf.txt', 'w', encoding='utf-8').write(text)\n";
    ASSERT_TRUE(RunShell("/usr/bin/python3 -c " + Quoted(script) + " " + Quoted(one.pdf) + " 2>&1").has_value());

    // The TXT report holds the name, in the source's and the copy's path.
    const std::string written = c.written.empty() ? c.name : c.written;
    EXPECT_EQ(CountOf(one.txt, "/" + written + "\n"), 2u) << one.txt;

    // Job ID, notes, source path and destination path, each whole; the paths as the TXT has them.
    const std::string mutool = RunShell("mutool draw -q -F txt -o - " + Quoted(one.pdf) + " 2>/dev/null").value_or("");
    const std::string pypdf = ReadFile(one.pdf + ".pypdf.txt");
    EXPECT_EQ(CountOf(mutool, c.name), c.wholeInMutool) << mutool;
    const size_t places = c.nameIsJobID ? 4 : 3;
    const size_t pathsWritten = written == c.name ? 0 : 2;
    EXPECT_EQ(CountOf(pypdf, c.name), places - pathsWritten) << pypdf;
    if (pathsWritten > 0) {
        EXPECT_EQ(CountOf(mutool, written), pathsWritten) << mutool;
        EXPECT_EQ(CountOf(pypdf, written), pathsWritten) << pypdf;
    }
    for (const char* options : {"", "-layout"}) {
        // pdftotext reads the glyphs in the order they stand and turns right-to-left runs
        // around by a simpler rule: its text holds a name whole when no run needs turning,
        // and always the order the page shows.
        const std::string poppler =
            RunShell("pdftotext " + std::string(options) + " " + Quoted(one.pdf) + " -").value_or("");
        const std::string inPageOrder = InPageOrder(poppler);
        const std::string asPath = c.drawnAsPath.empty() ? c.name : c.drawnAsPath;
        const std::string asJobID = c.drawnAsJobID.empty() ? c.name : c.drawnAsJobID;
        if (asPath == asJobID) {
            EXPECT_EQ(CountOf(inPageOrder, asPath), places) << options << "\n" << poppler;
        } else {
            EXPECT_EQ(CountOf(inPageOrder, asPath), 2u) << options << "\n" << poppler;
            EXPECT_EQ(CountOf(inPageOrder, asJobID), 2u) << options << "\n" << poppler;
        }
        EXPECT_EQ(CountOf(WithoutMarks(poppler), c.name), c.wholeInPdftotext) << options << "\n" << poppler;
    }

    // A sound file whose every face is embedded as a subset with its character map.
    const std::string check = RunShell("qpdf --check " + Quoted(one.pdf) + " 2>&1").value_or("");
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
    std::istringstream fonts(RunShell("pdffonts " + Quoted(one.pdf)).value_or(""));
    std::string line;
    size_t listed = 0;
    for (size_t number = 0; std::getline(fonts, line); ++number) {
        if (number < 2)
            continue;
        ++listed;
        EXPECT_NE(line.find(" yes yes yes "), std::string::npos) << line;
        EXPECT_EQ(line.find('+'), 6u) << line;
    }
    EXPECT_GT(listed, 0u);

    // What a person sees: page 1 through both renderers.
    const std::string picture = ScreenshotFolder() + "/" + std::to_string(GetParam()) + "-" + c.file;
    EXPECT_TRUE(
        RunShell("pdftoppm -png -r 110 -f 1 -l 1 -singlefile " + Quoted(one.pdf) + " " + Quoted(picture + "-poppler"))
            .has_value());
    EXPECT_TRUE(RunShell("mutool draw -q -r 110 -o " + Quoted(picture + "-mupdf.png") + " " + Quoted(one.pdf) +
                         " 1 2>/dev/null")
                    .has_value());
    EXPECT_TRUE(std::filesystem::exists(picture + "-poppler.png"));
    EXPECT_TRUE(std::filesystem::exists(picture + "-mupdf.png"));

    // The character no face has is named in the log once; no other name leaves a box.
    const bool uncovered = c.name.find("\U0001FAE8") != std::string::npos;
    size_t named = 0, namingTheCharacter = 0;
    for (const std::string& line : loggedTexts()) {
        named += line.find("as boxes") != std::string::npos;
        namingTheCharacter += line.find("as boxes") != std::string::npos && line.find("U+1FAE8") != std::string::npos;
    }
    EXPECT_EQ(named, uncovered ? 1u : 0u);
    EXPECT_EQ(namingTheCharacter, named);
}

INSTANTIATE_TEST_SUITE_P(Scripts, PdfTextLayerNameTest, ::testing::Range<size_t>(0, Names().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = Names()[info.param].file;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

struct PathCase
{
    const char* what;
    std::string path; // below the card, folder by folder
    // The characters of `path` in the order the page shows them from the left: each folder and
    // the file in its own order, the folders left to right.
    std::string drawn;
    // How many of the source and destination paths pdftotext copies out whole, less its marks: it
    // turns every right-to-left run around by its own rule, which takes Arabic-Indic digits and a
    // Latin run after Arabic letters into the run.
    size_t wholeInPdftotext = 2;
};

const std::vector<PathCase>& Paths()
{
    static const std::vector<PathCase> paths = {
        {"hebrew-folder-latin-file", "\u05ea\u05d9\u05e7\u05d9\u05d9\u05d4/clip_001.mov",
         "\u05d4\u05d9\u05d9\u05e7\u05d9\u05ea/clip_001.mov"},
        {"hebrew-folder-hebrew-file",
         "\u05ea\u05d9\u05e7\u05d9\u05d9\u05d4_\u05e2\u05d1\u05e8\u05d9\u05ea/"
         "\u05e6\u05d9\u05dc\u05d5\u05dd_\u05d9\u05d5\u05dd.mov",
         "\u05ea\u05d9\u05e8\u05d1\u05e2_\u05d4\u05d9\u05d9\u05e7\u05d9\u05ea/"
         "\u05dd\u05d5\u05d9_\u05dd\u05d5\u05dc\u05d9\u05e6.mov"},
        {"arabic-folder-arabic-file",
         "\u0645\u062c\u0644\u062f_\u0667\u0668\u0669/\u0631\u0642\u0645_\u0664\u0665\u0666_clip.dat",
         "\u0667\u0668\u0669_\u062f\u0644\u062c\u0645/\u0664\u0665\u0666_\u0645\u0642\u0631_clip.dat", 0},
        {"arabic-folder-latin-file", "\u0645\u062c\u0644\u062f_\u0667\u0668\u0669/A001_C002.mov",
         "\u0667\u0668\u0669_\u062f\u0644\u062c\u0645/A001_C002.mov", 0},
        {"latin-folder-hebrew-file", "Day_01/\u05e6\u05d9\u05dc\u05d5\u05dd.mov",
         "Day_01/\u05dd\u05d5\u05dc\u05d9\u05e6.mov"},
        {"latin-folder-arabic-file", "Card_A/\u062a\u0642\u0631\u064a\u0631_2024.mov",
         "Card_A/2024_\u0631\u064a\u0631\u0642\u062a.mov", 0},
        {"hebrew-and-arabic-folders", "\u05ea\u05d9\u05e7\u05d9\u05d9\u05d4/\u0645\u062c\u0644\u062f/clip.mov",
         "\u05d4\u05d9\u05d9\u05e7\u05d9\u05ea/\u062f\u0644\u062c\u0645/clip.mov"},
    };
    return paths;
}

// A file in folders named in right-to-left scripts, or the reverse: every reader that orders the
// text copies out the path folder by folder from the left, and the page shows each folder's and
// the file's name in its own order, the folders from the left.
class PdfTextLayerPathTest : public PdfTextLayerTest, public ::testing::WithParamInterface<size_t>
{
};

TEST_P(PdfTextLayerPathTest, ReadsFolderByFolderFromTheLeft)
{
    const PathCase& c = Paths()[GetParam()];
    const Made one = make("job", "", c.path);
    EXPECT_EQ(CountOf(one.txt, "/" + c.path + "\n"), 2u) << one.txt;

    const std::string pypdf = PypdfText(one.pdf);
    const std::string mutool = MutoolText(one.pdf);
    // The source's and the copy's path.
    EXPECT_EQ(CountOf(mutool, "/" + c.path), 2u) << mutool;
    EXPECT_EQ(CountOf(pypdf, "/" + c.path), 2u) << pypdf;
    const std::string poppler = RunShell("pdftotext " + Quoted(one.pdf) + " -").value_or("");
    EXPECT_EQ(CountOf(WithoutMarks(poppler), "/" + c.path), c.wholeInPdftotext) << poppler;

    // Where the glyphs stand: MuPDF's places, and poppler's (whose turned runs turned back).
    size_t placed = 0;
    std::string lines;
    for (const std::string& line : LinesAsPlaced(one.pdf)) {
        placed += CountOf(line, "/" + c.drawn);
        lines += line + "\n";
    }
    EXPECT_EQ(placed, 2u) << lines;
    EXPECT_EQ(CountOf(InPageOrder(poppler), "/" + c.drawn), 2u) << poppler;
}

INSTANTIATE_TEST_SUITE_P(Folders, PdfTextLayerPathTest, ::testing::Range<size_t>(0, Paths().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = Paths()[info.param].what;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A path of thousands of bytes wraps over many lines and its copy for readers is carried on its
// first line: each reader copies out the source's and the copy's path whole, letters that stand
// twice in a row ("Summer", "Roll") included, which a reader would take for one where the two
// stood too close. A reader that is not installed is named in the output as not checked. One test
// per length, as the readers take a while under the sanitizers.
class PdfTextLayerLongPathTest : public PdfTextLayerTest, public ::testing::WithParamInterface<size_t>
{
};

TEST_P(PdfTextLayerLongPathTest, CopiesOutWholeInEveryReader)
{
    // Folders of a shoot, then a clip's name that brings the source path to the length.
    const size_t length = GetParam();
    const std::string card = filesRoot() + "/Card/";
    std::string below;
    for (int day = 1; length - card.size() - below.size() > 200; ++day)
        below += "Project_Summer_Feature_Shooting_Day_" + std::to_string(day) + "_Roll_A0" + std::to_string(day) +
                 "_Coffee_Balloon_Bookkeeper/";
    below += "Roll_A014_Clip_" + std::string(length - card.size() - below.size() - 26, 'l') + "_Summer.mov";
    const Made one = make("job", "", below);
    ASSERT_EQ(one.built.sourcePaths[0].size(), length);

    const CopiedTexts copied = CopiedOutOf(one.pdf, true);
    for (const auto& [reader, text] : copied.texts)
        for (const std::string& path : {one.built.sourcePaths[0], one.built.destinationPaths[0][0]})
            EXPECT_EQ(CountOf(text, path), 1u) << reader << " of a path of " << path.size() << " bytes:\n" << text;
    if (!copied.notInstalled.empty())
        NoteNotChecked("the text as these readers copy it out (not installed): " + copied.notInstalled);
}

INSTANTIATE_TEST_SUITE_P(Bytes, PdfTextLayerLongPathTest, ::testing::Values(1000, 2000, 4000),
                         [](const ::testing::TestParamInfo<size_t>& info) { return std::to_string(info.param); });

// Where the face has the composed letter, a name in decomposed form (as other systems write it)
// looks exactly as the composed one.
TEST_F(PdfTextLayerTest, DecomposedAndComposedNamesLookAlike)
{
    const Made composed = make("Caf\u00e9", "", "", 0);
    const Made decomposed = make("Cafe\u0301", "", "", 0);
    const Made unshaped = make("Cafe", "", "", 0);
    const std::string picture = Rendered(composed.pdf);
    ASSERT_FALSE(picture.empty());
    // Compared whole, not printed: the pictures are large.
    EXPECT_TRUE(Rendered(decomposed.pdf) == picture);
    // The accent is drawn, on its letter.
    EXPECT_FALSE(Rendered(unshaped.pdf) == picture);
}

// A control character that would turn a name around on the page shows as its code, drawn where
// the character is, and the name reads on in its own order; a character no face has is a box.
TEST_F(PdfTextLayerTest, ControlsShowAsTheirCodeAndMissingCharactersAsABox)
{
    struct Case
    {
        const char* what;
        std::string name;
        std::string lookAlike; // drawn the same (the job ID's band, nearly every pixel)
        std::string without;   // the name without what is drawn for the character
    };
    const Case cases[] = {
        {"override", "rtl\u202eoverride_gpj.exe", "rtl\u27e8U+202E\u27e9override_gpj.exe", "rtloverride_gpj.exe"},
        {"isolate", "a\u2067b", "a\u27e8U+2067\u27e9b", "ab"},
        // Characters that draw nothing, and the line breaks and tab that would show as a space.
        {"zero width space", "clip\u200b001", "clip\u27e8U+200B\u27e9001", "clip001"},
        {"zero width no-break space", "clip\ufeff001", "clip\u27e8U+FEFF\u27e9001", "clip001"},
        {"soft hyphen", "clip\u00ad001", "clip\u27e8U+00AD\u27e9001", "clip001"},
        {"line separator", "clip\u2028001", "clip\u27e8U+2028\u27e9001", "clip001"},
        {"paragraph separator", "clip\u2029001", "clip\u27e8U+2029\u27e9001", "clip001"},
        {"word joiner", "clip\u2060001", "clip\u27e8U+2060\u27e9001", "clip001"},
        {"invisible plus", "clip\u2064001", "clip\u27e8U+2064\u27e9001", "clip001"},
        {"mongolian vowel separator", "clip\u180e001", "clip\u27e8U+180E\u27e9001", "clip001"},
        {"zero width joiner between letters", "clip\u200d001", "clip\u27e8U+200D\u27e9001", "clip001"},
        {"selector after a letter", "clip\ufe0f001", "clip\u27e8U+FE0F\u27e9001", "clip001"},
        {"tab", "clip\t001", "clip\u27e8U+0009\u27e9001", "clip001"},
        {"line feed", "clip\n001", "clip\u27e8U+000A\u27e9001", "clip001"},
        {"no face", "new_\U0001FAE8_face", "", "new__face"},
    };
    constexpr size_t kTitleBand = 50; // pixels at 100 dpi: the job ID's line
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string shown = Rendered(make(c.name, "", "", 0).pdf);
        const std::string without = Rendered(make(c.without, "", "", 0).pdf);
        ASSERT_FALSE(shown.empty());
        const size_t ink = InkInTopBand(shown, kTitleBand);
        // The code or the box adds its strokes.
        EXPECT_GT(ink, InkInTopBand(without, kTitleBand) + 60) << ink;
        if (!c.lookAlike.empty()) {
            // Drawn as outlines, the code is the code in letters, to within the edge pixels the two ways of drawing differ by.
            const size_t letters = InkInTopBand(Rendered(make(c.lookAlike, "", "", 0).pdf), kTitleBand);
            EXPECT_LT(std::max(ink, letters) - std::min(ink, letters), letters / 10) << ink << " " << letters;
        }
    }
}

// Joiners that change how a sequence is drawn stay as they work: no code is drawn for them (the
// code would add its strokes). (An emoji sequence's joiner is drawn as its code: the emoji face
// draws the members side by side, as without it; so is an emoji selector, which the face draws the
// same without: NamesThatLookAlikeInTextDrawApart.)
TEST_F(PdfTextLayerTest, JoinersThatWorkDrawNoCode)
{
    struct Case
    {
        const char* what;
        std::string name;
        std::string without; // the name without the joiner or selector
        std::string code;    // the code drawn in its place
    };
    const Case cases[] = {
        {"persian non-joiner", "\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645",
         "\u0645\u06cc\u062e\u0648\u0627\u0647\u0645", "\u27e8U+200C\u27e9"},
        {"devanagari joiner", "\u0915\u094d\u200d\u0937", "\u0915\u094d\u0937", "\u27e8U+200D\u27e9"},
        {"devanagari non-joiner", "\u0915\u094d\u200c\u0937", "\u0915\u094d\u0937", "\u27e8U+200C\u27e9"},
    };
    constexpr size_t kTitleBand = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t ink = InkInTopBand(Rendered(make(c.name, "", "", 0).pdf), kTitleBand);
        const size_t without = InkInTopBand(Rendered(make(c.without, "", "", 0).pdf), kTitleBand);
        const size_t withCode = InkInTopBand(Rendered(make(c.without + c.code, "", "", 0).pdf), kTitleBand);
        ASSERT_GT(withCode, without + 60);
        // Nearer the name without it than the name with a code.
        const size_t offWithout = std::max(ink, without) - std::min(ink, without);
        EXPECT_LT(offWithout, (withCode - without) / 2) << ink << " " << without << " " << withCode;
    }
}

// Names that would look alike on the page draw apart: another space, a character that draws
// nothing or turns the name around, a joiner or variation selector that changes no glyph of this
// face (an emoji face that sets a sequence's members side by side, or has no emoji presentation,
// included), marks with no letter of their own to stand on, what passes for a "/" (a slash drawn
// over a letter too) or for the brackets of a code, symbols and punctuation that pass for another,
// private-use and unassigned characters. Their TXT lines tell them apart too. Names that differ only
// by their normalisation look alike, as they are meant to, and so do letters that look like a
// symbol.
TEST_F(PdfTextLayerTest, NamesThatLookAlikeInTextDrawApart)
{
    enum Drawn
    {
        kWithACode, // the other name adds a code's strokes
        // ... where this face draws it the same without (the TXT keeps it raw, as a text viewer's
        // face may draw it otherwise)
        kWithTheFacesCode,
        kApart, // a joiner that works: other glyphs
        kAlike,
        kWithOtherCodes, // both show a code; the other name adds codes of its own
    };
    struct Pair
    {
        const char* what;
        std::string one, other;
        Drawn drawn = kWithACode;
    };
    const Pair pairs[] = {
        {"no-break space", "a b.mov", "a\u00a0b.mov"},
        {"en space", "a b.mov", "a\u2002b.mov"},
        {"narrow no-break space", "a b.mov", "a\u202fb.mov"},
        {"braille blank", "a b.mov", "a\u2800b.mov"},
        {"ideographic space", "a  b.mov", "a\u3000b.mov"},
        {"non-joiner after alef", "\u0627\u0628.mov", "\u0627\u200c\u0628.mov"},
        {"non-joiner between vowels", "\u0905\u0906.mov", "\u0905\u200c\u0906.mov"},
        {"joiner before a vowel sign", "\u0915\u093f.mov", "\u0915\u200d\u093f.mov"},
        {"joiner between two emoji", "\U0001F469\U0001F469.mov", "\U0001F469\u200d\U0001F469.mov"},
        {"recommended emoji sequence", "\U0001F469\U0001F4BB.mov", "\U0001F469\u200d\U0001F4BB.mov", kWithTheFacesCode},
        {"hebrew points alone", ".dat", "\u05b0\u05b4.dat"},
        {"right-to-left override", "x202E_exe.jpg", "x202E_\u202egpj.exe"},
        {"zero width space", "ab.mov", "a\u200bb.mov"},
        {"persian non-joiner", "\u0645\u06cc\u062e\u0648\u0627\u0647\u0645.mov",
         "\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645.mov", kApart},
        {"devanagari half form", "\u0915\u094d\u0937.mov", "\u0915\u094d\u200d\u0937.mov", kApart},
        {"text selector after a digit", "x1.dat", "x1\ufe0e.dat"},
        {"emoji selector after a digit", "x1.dat", "x1\ufe0f.dat"},
        {"a digit's two selectors", "x1\ufe0e.dat", "x1\ufe0f.dat", kApart},
        {"text selector after a heart", "h\u2764.dat", "h\u2764\ufe0e.dat"},
        {"emoji selector after a heart", "h\u2764.dat", "h\u2764\ufe0f.dat", kApart},
        {"text selector after copyright", "c\u00a9.dat", "c\u00a9\ufe0e.dat"},
        {"emoji selector after copyright", "c\u00a9.dat", "c\u00a9\ufe0f.dat", kApart},
        {"keycap with its selector", "1\u20e3.dat", "1\ufe0f\u20e3.dat", kApart},
        {"division slash", "DCIM/clip.mov", "DCIM\u2215clip.mov"},
        {"fraction slash", "DCIM/clip.mov", "DCIM\u2044clip.mov"},
        {"big solidus", "DCIM/clip.mov", "DCIM\u29f8clip.mov"},
        {"fullwidth solidus", "DCIM/clip.mov", "DCIM\uff0fclip.mov"},
        {"long solidus overlay", "DCIM/clip.dat", "DCIM\u0338clip.dat"},
        {"short solidus overlay", "DCIM/clip.dat", "DCIM\u0337clip.dat"},
        {"long double solidus overlay", "DCIM/clip.dat", "DCIM\u20ebclip.dat"},
        {"angle brackets", "\x01.mov", "\u2329U+0001\u232a.mov", kWithOtherCodes},
        {"CJK angle brackets", "\x01.mov", "\u3008U+0001\u3009.mov", kWithOtherCodes},
        {"angle bracket ornaments", "\x01.mov", "\u276cU+0001\u276d.mov", kWithOtherCodes},
        {"armenian full stop", "a:b.dat", "a\u0589b.dat"},
        {"modifier letter colon", "a:b.dat", "a\ua789b.dat"},
        {"two colons of other scripts", "a\u0589b.dat", "a\ua789b.dat", kApart},
        {"hyphen", "a-b.dat", "a\u2010b.dat"},
        {"non-breaking hyphen", "a-b.dat", "a\u2011b.dat"},
        {"two hyphens", "a\u2010b.dat", "a\u2011b.dat", kApart},
        {"click letter", "a!b.dat", "a\u01c3b.dat", kAlike},
        {"two private-use characters", "p\ue000.dat", "p\ue001.dat", kApart},
        {"two unassigned characters", "u\u0378.dat", "u\u0379.dat", kApart},
        {"composed and decomposed", "Caf\u00e9.mov", "Cafe\u0301.mov", kAlike},
    };
    const size_t all = SIZE_MAX;
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.what);
        const Made oneMade = make("job", "", pair.one);
        const Made otherMade = make("job", "", pair.other);
        const std::string one = Rendered(oneMade.pdf);
        const std::string other = Rendered(otherMade.pdf);
        ASSERT_FALSE(one.empty());
        if (pair.drawn == kWithACode || pair.drawn == kWithOtherCodes) {
            // The other name's line in the TXT shows a code where the page draws one.
            EXPECT_EQ(CountOf(oneMade.txt, "\u27e8U+"), pair.drawn == kWithACode ? 0u : 2u) << oneMade.txt;
            EXPECT_GT(CountOf(otherMade.txt, "\u27e8U+"), CountOf(oneMade.txt, "\u27e8U+")) << otherMade.txt;
        }
        // Compared whole, not printed: the pictures are large.
        EXPECT_EQ(other == one, pair.drawn == kAlike);
        if (pair.drawn == kWithACode || pair.drawn == kWithTheFacesCode || pair.drawn == kWithOtherCodes) {
            EXPECT_GT(InkInTopBand(other, all), InkInTopBand(one, all) + 60);
        }
    }
}

// A control character in a name is drawn as its code and copied out as that code, as the TXT report
// writes it, by MuPDF and pypdf: never as a space or nothing.
TEST_F(PdfTextLayerTest, ControlCharactersCopyOutAsTheirCode)
{
    const Made one = make("id\tone", "note\nline", "file\tname.mov");
    const std::string pypdf = PypdfText(one.pdf);
    const std::string mutool = MutoolText(one.pdf);
    for (const std::string& text : {mutool, pypdf}) {
        EXPECT_EQ(CountOf(text, "id\u27e8U+0009\u27e9one"), 1u) << text;
        EXPECT_EQ(CountOf(text, "note\u27e8U+000A\u27e9line"), 1u) << text;
        EXPECT_EQ(CountOf(text, "file\u27e8U+0009\u27e9name.mov"), 2u) << text;
    }
}

// Names that are no text (bytes that are not UTF-8, a control, a noncharacter, a code's letters
// literally) are drawn and copied out as the TXT report writes them: MuPDF and pypdf find the TXT's
// words, and the page draws each byte as its code, so two such names never look the same.
TEST_F(PdfTextLayerTest, NamesThatAreNoTextCopyOutAsTheTxtWritesThem)
{
    const std::vector<std::pair<std::string, std::string>> names = {
        {"caf\xE9.dat", "caf\u27e80xE9\u27e9.dat"},
        {"caf\xE8.dat", "caf\u27e80xE8\u27e9.dat"},
        {"ctl\x01.dat", "ctl\u27e8U+0001\u27e9.dat"},
        {"non\xEF\xBF\xBE.dat", "non\u27e8U+FFFE\u27e9.dat"},
        {"caf\u27e80xE9\u27e9.dat", "caf\u27e8U+27E8\u27e90xE9\u27e9.dat"},
        {"\u05e9\u05dc\u05d5\u05dd\xE9.mov", "\u05e9\u05dc\u05d5\u05dd\u27e80xE9\u27e9.mov"},
        // A code longer than a reader keeps for one glyph.
        {"non\xF0\x9F\xBF\xBE.dat", "non\u27e8U+1FFFE\u27e9.dat"},
    };
    std::vector<std::string> files;
    for (const auto& [name, written] : names)
        files.push_back(name);
    const Made one = make("job", "", files, files.size());
    const std::string pypdf = PypdfText(one.pdf);
    const std::string mutool = MutoolText(one.pdf);
    for (const auto& [name, written] : names) {
        SCOPED_TRACE(written);
        // The source's and the copy's path.
        EXPECT_EQ(CountOf(one.txt, "/" + written + "\n"), 2u) << one.txt;
        EXPECT_EQ(CountOf(mutool, "/" + written), 2u) << mutool;
        EXPECT_EQ(CountOf(pypdf, "/" + written), 2u) << pypdf;
    }
    EXPECT_EQ(CountOf(mutool, "\ufffd"), 0u) << mutool;

    // Drawn: the two bytes apart, and each byte as its code, which has more strokes than the
    // replacement character the page once showed for it.
    const auto page = [&](const std::string& name) {
        const std::string picture = Rendered(make("job", "", name).pdf);
        EXPECT_FALSE(picture.empty());
        return picture;
    };
    const std::string e9 = page("caf\xE9.dat");
    EXPECT_FALSE(e9 == page("caf\xE8.dat"));
    const size_t all = SIZE_MAX;
    const size_t replaced = InkInTopBand(page("caf\xEF\xBF\xBD.dat"), all);
    EXPECT_GT(InkInTopBand(e9, all), replaced + 60);
    EXPECT_GT(InkInTopBand(page("ctl\x01.dat"), all), InkInTopBand(page("ctl.dat"), all) + 60);
}

// A letter with more marks than a reader keeps for one glyph (MuPDF copies out U+FFFD for a glyph
// of more than eight UTF-16 units): every reader copies out the name whole, as a path, a job ID
// and the notes, the marks of one kind repeated included, which pdftotext would take for fake bold.
TEST_F(PdfTextLayerTest, ALetterWithManyMarksCopiesOutWhole)
{
    for (const size_t marks : {size_t(8), size_t(12), size_t(50), size_t(120)}) {
        SCOPED_TRACE(marks);
        const std::string name = "e" + Repeated("\u0301", marks) + "_clip.dat";
        const std::string jobID = "job_e" + Repeated("\u0301", std::min<size_t>(marks, 50));
        const Made one = make(jobID, name, name);
        const CopiedTexts copied = CopiedOutOf(one.pdf, true);
        for (const auto& [reader, text] : copied.texts) {
            SCOPED_TRACE(reader);
            // The notes and the two paths; the job ID.
            EXPECT_EQ(CountOf(WithoutMarks(text), name), 3u) << text;
            EXPECT_EQ(CountOf(WithoutMarks(text), jobID), 1u) << text;
            EXPECT_EQ(CountOf(text, "\ufffd"), 0u) << text;
        }
        if (!copied.notInstalled.empty())
            GTEST_SKIP() << "not installed, so not read: " << copied.notInstalled;
    }
}

// Every character drawn as a box is named in the log with the texts that hold it: the job ID, the
// notes or a path.
TEST_F(PdfTextLayerTest, TheLogNamesTheBoxesOfEveryText)
{
    const struct
    {
        const char* what;
        std::string jobID, notes, name;
        std::vector<const char*> named;
    } cases[] = {
        {"notes only", "job", "note_\U0001FAE8", "file.mov", {"U+1FAE8 (the notes)"}},
        {"job ID and notes",
         "id_\U0001FAE8",
         "note_\U0001FAE9",
         "file.mov",
         {"U+1FAE8 (the job ID)", "U+1FAE9 (the notes)"}},
        // (A character Unicode had not assigned when ICU was made, such as U+1FAE9 in ICU 72, is
        // drawn as its code in a path, no box.)
        {"job ID and path", "id_\U0001FAE8", "", "file_\U0001FAE8.mov", {"U+1FAE8 (the job ID, paths)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = loggedTexts().size();
        make(c.jobID, c.notes, c.name);
        const std::vector<std::string> logged = loggedTexts();
        std::vector<std::string> lines;
        for (size_t at = before; at < logged.size(); ++at)
            if (logged[at].find("as boxes") != std::string::npos)
                lines.push_back(logged[at]);
        ASSERT_EQ(lines.size(), 1u);
        for (const char* code : c.named)
            EXPECT_NE(lines[0].find(code), std::string::npos) << lines[0];
    }
}

// A name holding a control character copies out of a report whatever the installed faces are. Run
// by the next test where only CFF-flavoured faces are installed, the report must check that the
// faces were those.
TEST_F(PdfTextLayerTest, ANameWithAControlCopiesOutWhateverTheFaces)
{
    const std::string name = "rtl\u202eoverride_gpj.exe";
    // The job ID and the notes copy out as they are, both paths as the TXT writes them.
    const std::string written = "rtl\u27e8U+202E\u27e9override_gpj.exe";
    const size_t logged = loggedTexts().size();
    const Made one = make(name, name, name);
    const std::string mutool = RunShell("mutool draw -q -F txt -o - " + Quoted(one.pdf) + " 2>/dev/null").value_or("");
    const std::string poppler = WithoutMarks(RunShell("pdftotext " + Quoted(one.pdf) + " -").value_or(""));
    const std::string script = "import sys, pypdf\n"
                               "print(''.join(page.extract_text() for page in pypdf.PdfReader(sys.argv[1]).pages))\n";
    const std::string pypdf = RunShell("/usr/bin/python3 -c " + Quoted(script) + " " + Quoted(one.pdf)).value_or("");
    for (const std::string& text : {mutool, poppler, pypdf}) {
        EXPECT_EQ(CountOf(text, name), 2u) << text;
        EXPECT_EQ(CountOf(text, written), 2u) << text;
    }
    if (std::getenv("MAVREL_TEST_CFF_FACES_ONLY") == nullptr)
        return;
    // These faces have no angle brackets: the codes' brackets are boxes, and the log says so.
    std::string boxes;
    for (size_t at = logged; at < loggedTexts().size(); ++at)
        if (loggedTexts()[at].find("as boxes") != std::string::npos)
            boxes += loggedTexts()[at];
    EXPECT_NE(boxes.find("U+27E8 (the job ID, the notes, paths)"), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("U+27E9 (the job ID, the notes, paths)"), std::string::npos) << boxes;
    // Every face drawn is of CFF kind; the invisible text's own face is the one TrueType face.
    std::istringstream fonts(RunShell("pdffonts " + Quoted(one.pdf)).value_or(""));
    std::string line;
    size_t cff = 0, truetype = 0;
    for (size_t number = 0; std::getline(fonts, line); ++number) {
        if (number < 2)
            continue;
        EXPECT_NE(line.find(" yes yes yes "), std::string::npos) << line;
        cff += line.find("CID Type 0C") != std::string::npos;
        truetype += line.find("CID TrueType") != std::string::npos;
    }
    EXPECT_GT(cff, 0u);
    EXPECT_LE(truetype, 1u);
}

// The same where fontconfig knows CFF-flavoured faces only (a configuration of the test's own,
// read by a child run of this program): the report is made, its invisible text in a face of its
// own, and every name copies out.
TEST_F(PdfTextLayerTest, AReportIsMadeWithOnlyCffFaces)
{
    // Sans-serif and monospaced faces of CFF kind (not the symbol faces beside them, which
    // fontconfig would offer for Latin letters once no other face has them).
    const std::string installed = "/usr/share/fonts/opentype/urw-base35/";
    const std::string faces = fJobs.path() + "/faces";
    std::filesystem::create_directories(faces);
    for (const char* file :
         {"NimbusSans-Regular.otf", "NimbusSans-Bold.otf", "NimbusMonoPS-Regular.otf", "NimbusMonoPS-Bold.otf"}) {
        if (!std::filesystem::exists(installed + file))
            GTEST_SKIP() << "fonts-urw-base35 is not installed";
        std::filesystem::create_symlink(installed + file, faces + "/" + file);
    }
    const std::string configuration = fJobs.path() + "/fonts.conf";
    std::ofstream(configuration) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                    "<fontconfig><dir>"
                                 << faces << "</dir><cachedir>" << fJobs.path() << "/cache</cachedir></fontconfig>\n";
    const std::string environment = "FONTCONFIG_FILE=" + Quoted(configuration) + " MAVREL_TEST_CFF_FACES_ONLY=1 ";
    // The configuration holds nothing but those faces.
    const std::string listed = RunShell(environment + "fc-list : file").value_or("");
    ASSERT_NE(listed.find("NimbusSans-Regular.otf"), std::string::npos) << listed;
    EXPECT_EQ(listed.find(".ttf"), std::string::npos) << listed;

    const std::optional<std::string> output =
        RunShell(environment + "/proc/" + std::to_string(::getpid()) +
                 "/exe --gtest_filter=PdfTextLayerTest.ANameWithAControlCopiesOutWhateverTheFaces 2>&1; true");
    ASSERT_TRUE(output.has_value());
    EXPECT_NE(output->find("[  PASSED  ] 1 test"), std::string::npos) << *output;
}

} // namespace
} // namespace mavrel::test
