// What a user's real work costs the window: the running program at its default window size
// (offscreen, shown and painting). Each figure is a stall: the time the main thread does not return
// to the event loop, from the event that starts the work until the events it posted (placing,
// layout, painting) are done.
//
//   1. A drop of N and of 10 N files onto the job page's sources (a real drag entering and a drop),
//      each the best of R runs; their ratio (linear is 10; target at most 12), also of the main
//      thread's own CPU time, which leaves out the waits for a core on a busy machine; and the peak
//      memory of the larger drop above the empty page (target at most 100 MB).
//   2. S preset switches between two presets whose destination is a drive (each switch rebuilds the
//      job page's destinations): the 1st and the last, whole and the window's part of them (the
//      rest is the back end writing the presets' files, which the disk's flushes make vary by tens
//      of milliseconds); target: the window's part of the last at most 1.5 times the first's
//      (growth means something is left behind per switch). The medians of the first and last
//      tenth, and the volume pop-overs alive afterwards.
//   3. The longest keystroke while typing K characters into Report Notes.
//   4. The archive page's refresh with A and with 10 A archives (target ratio at most 12).
//
// Exits non-zero when a drop did not take every file or a page did not show.
//
//   bench_FormDropBench [--files N] [--runs R] [--switches S] [--keys K] [--archives A] [--dir FOLDER]

#include "BenchSupport.h"
#include "foundation/QvPacket.h"
#include "foundation/QvPacketBridge.h"
#include "jobcenter/jobs/JobCenter.h"
#include "jobcenter/support/ArchiveFixture.h"
#include "jobcenter/support/JobPackets.h"
#include "platform/MountTable.h"
#include "shell/AppDelegate.h"
#include "shell/core/Interface.h"
#include "shell/core/ShellState.h"
#include "support/qt/FormStackOf.h"
#include "support/qt/PathDrops.h"
#include "support/qt/ProgramHarness.h"
#include "ui/mainpane/JobVC.h"
#include "ui/mainpane/QvSplitViewController.h"
#include "ui/sidebar/QvJobArchiveVC.h"
#include "ui/sidebar/Sidebar.h"
#include "ui/sidebar/SidebarButton.h"
#include "ui/toolkit/QvPopover.h"
#include "ui/toolkit/forms/FSPopOver.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

Interface& Bridge()
{
    return *AppDelegate::shared()->fInterface();
}

// Runs the step (the event that starts the work), then the events it posted; the seconds taken.
double Stall(const std::function<void()>& step)
{
    const bench::Clock::time_point start = bench::Clock::now();
    step();
    QCoreApplication::processEvents();
    return bench::SecondsSince(start);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM"), or -1.
long StatusKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// The peak resident size starts again from the present one.
void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void Settle()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

JobVC* ShownJobPage()
{
    QvSplitViewController* switcher = QvSplitViewController::shared();
    return switcher != nullptr ? dynamic_cast<JobVC*>(switcher->mainPanePage()) : nullptr;
}

// A fresh new-job page, shown.
JobVC* FreshJobPage()
{
    AppDelegate::shared()->openPage(MainPanePages::kNewJobPage, std::nullopt);
    Settle();
    JobVC* page = ShownJobPage();
    return page != nullptr && page->isVisible() && page->isLoadedNewJobPage() ? page : nullptr;
}

struct DropFigures
{
    double seconds = -1;
    double cpu = -1; // the main thread's own CPU time of the same stall
    long baseKiB = 0;
    long peakKiB = 0;
    int taken = 0;
};

// With `measureMemory` the heap first gives back what it holds free, so the peak above the empty
// page is what the drop itself takes.
DropFigures DropOnSources(const std::vector<std::string>& paths, bool measureMemory)
{
    DropFigures figures;
    JobVC* page = FreshJobPage();
    if (page == nullptr)
        return figures;
    if (measureMemory)
        malloc_trim(0);
    ResetPeakMemory();
    figures.baseKiB = StatusKiB("VmRSS");
    const double cpu = bench::ThreadCpuSeconds();
    figures.seconds = Stall([&] { DropPaths(FormStackOf(page, "kSourcesFrameType"), paths); });
    figures.cpu = bench::ThreadCpuSeconds() - cpu;
    figures.peakKiB = StatusKiB("VmHWM");
    figures.taken = FormStackOf(page, "kSourcesFrameType")->infoSet()->numberOfRows();
    return figures;
}

std::vector<std::string> MakeFiles(const std::string& folder, int count)
{
    std::filesystem::create_directories(folder);
    std::vector<std::string> paths;
    paths.reserve(static_cast<size_t>(count));
    for (int index = 0; index < count; ++index) {
        char name[64];
        std::snprintf(name, sizeof name, "/A001C%03d_F%07d.ari", index / 1000, index);
        paths.push_back(folder + name);
        std::ofstream(paths.back()) << "frame";
    }
    return paths;
}

std::vector<std::string> PresetFolders(const std::string& presets)
{
    std::vector<std::string> names;
    if (std::filesystem::exists(presets))
        for (const auto& entry : std::filesystem::directory_iterator(presets))
            names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A preset stored through the bridge; its UUID ("" when refused).
std::string MakePreset(const std::string& presets, const std::string& name, const std::string& folder)
{
    const std::vector<std::string> before = PresetFolders(presets);
    QvPacketOwner packet(MakePresetPacket(name, "<JOB ID>", {folder}));
    QvError error = kQvNoError;
    const QvPlistValue dictionary = QvPacketCreateNSDictionary(packet.get(), &error);
    if (error != kQvNoError || Bridge().createNewPreset(dictionary) != kQvNoError)
        return {};
    for (const std::string& uuid : PresetFolders(presets))
        if (std::find(before.begin(), before.end(), uuid) == before.end())
            return uuid;
    return {};
}

int AliveVolumePopOvers()
{
    int alive = 0;
    for (QWidget* widget : QApplication::allWidgets())
        alive += dynamic_cast<FSPopOver*>(widget) != nullptr ? 1 : 0;
    return alive;
}

void BuildArchives(const std::string& jobsFolder, const std::string& filesRoot, int first, int count,
                   std::vector<std::string>* folders)
{
    for (int number = first; number < first + count; ++number) {
        FixtureJob job;
        job.jobID = "Roll " + std::to_string(number);
        char uuid[64];
        std::snprintf(uuid, sizeof uuid, "5A1E0C4D-0000-4000-8000-%012d", number);
        job.uuid = uuid;
        job.endDate = 1767229272 - 600.0 * number;
        job.startDate = job.endDate - 3600;
        job.creationDate = job.startDate - 10;
        job.destinations = {"Destination"};
        job.source = "Card";
        job.tasks = FixturePlainTasks(1, 100);
        job.writeFiles = false;
        folders->push_back(BuildArchive(job, jobsFolder, filesRoot).folder);
    }
}

// The stall of a refresh of the archive page: the best of `rounds` refreshes (the one least
// disturbed by other work on the machine).
double ArchiveRefresh(QvJobArchiveVC* page, int rounds)
{
    page->updateArchiveList();
    Settle();
    double best = 1e9;
    for (int round = 0; round < rounds; ++round)
        best = std::min(best, Stall([page] { page->updateArchiveList(); }));
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    int files = 2000;
    int switches = 100;
    int keys = 200;
    int archives = 25;
    int runs = 3;
    std::string root = "/tmp";
    for (int index = 1; index + 1 < argc; ++index) {
        if (std::strcmp(argv[index], "--files") == 0)
            files = std::max(1, std::atoi(argv[++index]));
        else if (std::strcmp(argv[index], "--switches") == 0)
            switches = std::max(2, std::atoi(argv[++index]));
        else if (std::strcmp(argv[index], "--keys") == 0)
            keys = std::max(1, std::atoi(argv[++index]));
        else if (std::strcmp(argv[index], "--archives") == 0)
            archives = std::max(1, std::atoi(argv[++index]));
        else if (std::strcmp(argv[index], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[++index]));
        else if (std::strcmp(argv[index], "--dir") == 0)
            root = argv[++index];
    }
    const std::string work = root + "/mavrel-form-bench-" + std::to_string(getpid());
    bench::UsePrivateProgramFolders(work);
    const std::string dataFolder = work + "/data/Mavrel";
    const std::string jobsFolder = dataFolder + "/Archives/Jobs";
    std::filesystem::create_directories(jobsFolder);
    std::vector<std::string> archiveFolders;
    BuildArchives(jobsFolder, work, 0, archives, &archiveFolders);
    const std::vector<std::string> small = MakeFiles(work + "/SMALL", files);
    const std::vector<std::string> large = MakeFiles(work + "/LARGE", 10 * files);
    // The presets' destinations are drives: each is a mount point of the table the program reads.
    const std::string driveA = work + "/DRIVE_A", driveB = work + "/DRIVE_B";
    std::filesystem::create_directories(driveA);
    std::filesystem::create_directories(driveB);
    QvMountTableProviderInstall(std::make_shared<QvFixtureMountTableProvider>(
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n20 1 0:4050 / " + driveA + " rw - tmpfs tmpfs rw\n21 1 0:4051 / " +
        driveB + " rw - tmpfs tmpfs rw\n"));
    std::printf("files %d and %d (best of %d), %d switches, %d keys, archives %d and %d, folder %s\n", files,
                10 * files, runs, switches, keys, archives, 10 * archives, work.c_str());

    bool good = true;
    {
        ProgramHarness program;
        if (program.startStatus().has_value() ||
            !QTest::qWaitFor([] { return QvShellStateShared().fAppFinishedLoading && ShownJobPage() != nullptr; },
                             60000)) {
            std::printf("the program did not start\n");
            return 1;
        }
        QWidget* window = AppDelegate::shared()->mainWindow();
        if (window == nullptr || !window->isVisible()) {
            std::printf("the main window did not show\n");
            return 1;
        }
        Settle();
        std::printf("main window %d x %d\n", window->width(), window->height());

        // 1. Drops.
        // Each size the best of the runs (the one least disturbed by other work on the machine), each
        // on a fresh page; the memory of the first larger drop, on a heap that gave back what it held.
        DropFigures smallDrop = DropOnSources(small, false);
        DropFigures largeDrop = DropOnSources(large, true);
        for (int run = 1; run < runs; ++run) {
            const DropFigures smallAgain = DropOnSources(small, false);
            const DropFigures largeAgain = DropOnSources(large, false);
            smallDrop.seconds = std::min(smallDrop.seconds, smallAgain.seconds);
            largeDrop.seconds = std::min(largeDrop.seconds, largeAgain.seconds);
            smallDrop.cpu = std::min(smallDrop.cpu, smallAgain.cpu);
            largeDrop.cpu = std::min(largeDrop.cpu, largeAgain.cpu);
            smallDrop.taken = std::min(smallDrop.taken, smallAgain.taken);
            largeDrop.taken = std::min(largeDrop.taken, largeAgain.taken);
        }
        std::printf("drop of %d files: %.3f s (main thread CPU %.3f s)\n", files, smallDrop.seconds, smallDrop.cpu);
        std::printf("drop of %d files: %.3f s (main thread CPU %.3f s)\n", 10 * files, largeDrop.seconds,
                    largeDrop.cpu);
        // The CPU time leaves out the time the thread waited for a core on a busy machine.
        if (smallDrop.seconds > 0 && smallDrop.cpu > 0)
            std::printf("drop ratio %d / %d: %.2f, of the main thread's CPU %.2f (linear is 10; target at most 12)\n",
                        10 * files, files, largeDrop.seconds / smallDrop.seconds, largeDrop.cpu / smallDrop.cpu);
        std::printf("peak memory of the %d-file drop: %.1f MB above the empty page (target at most 100)\n", 10 * files,
                    static_cast<double>(largeDrop.peakKiB - largeDrop.baseKiB) / 1024.0);
        if (smallDrop.taken != files || largeDrop.taken != 10 * files) {
            std::printf("the form did not take every file (%d of %d, %d of %d)\n", smallDrop.taken, files,
                        largeDrop.taken, 10 * files);
            good = false;
        }

        // 2. Preset switches.
        JobVC* page = FreshJobPage();
        const std::string presetA = MakePreset(dataFolder + "/Presets", "Drive A", driveA);
        const std::string presetB = MakePreset(dataFolder + "/Presets", "Drive B", driveB);
        if (page == nullptr || presetA.empty() || presetB.empty()) {
            std::printf("the presets could not be made\n");
            return 1;
        }
        std::vector<double> stalls;
        std::vector<double> windowParts;
        for (int index = 0; index < switches; ++index) {
            const std::string& uuid = index % 2 == 0 ? presetA : presetB;
            double windowPart = 0;
            stalls.push_back(Stall([&uuid, &windowPart] {
                QvError error = kQvNoError;
                Bridge().togglePresetActivationWithUUID(uuid, &error);
                windowPart = Stall([] { (void)AppDelegate::shared()->updateActivePresets(); });
            }));
            windowParts.push_back(windowPart);
        }
        Settle();
        InfoItem* drive = FormStackOf(page, "kDestinationFrameType")->infoSet()->existingRowView(0);
        std::printf("preset switch 1: %.4f s (window %.4f s), switch %d: %.4f s (window %.4f s), window ratio %.2f "
                    "(target at most 1.5)\n",
                    stalls.front(), windowParts.front(), switches, stalls.back(), windowParts.back(),
                    windowParts.back() / windowParts.front());
        // One switch is one sample: the medians of the first and the last tenth say the same with
        // less of the machine's other work in them.
        const size_t tenth = std::max<size_t>(1, stalls.size() / 10);
        auto medians = [tenth](const std::vector<double>& values) {
            return std::make_pair(Median(std::vector<double>(values.begin(), values.begin() + tenth)),
                                  Median(std::vector<double>(values.end() - tenth, values.end())));
        };
        const auto [first, last] = medians(stalls);
        const auto [windowFirst, windowLast] = medians(windowParts);
        std::printf("preset switches 1-%zu: median %.4f s (window %.4f s), %zu-%d: median %.4f s (window %.4f s), "
                    "window ratio %.2f\n",
                    tenth, first, windowFirst, stalls.size() - tenth + 1, switches, last, windowLast,
                    windowLast / windowFirst);
        std::printf("after %d switches: destination row a drive %s, volume pop-overs alive %d\n", switches,
                    drive != nullptr && drive->fileSystemType() == 2 ? "yes" : "no", AliveVolumePopOvers());

        // 3. Typing.
        InfoItem* notes = nullptr;
        InfoSet* reportRows = FormStackOf(page, "kChecksumsAndReportsFrameType")->infoSet();
        for (int index = 0; index < reportRows->numberOfRows(); ++index)
            if (InfoItem* item = reportRows->existingRowView(index);
                item != nullptr && item->rawName() == std::string("kReportNotesKey"))
                notes = item;
        if (notes == nullptr || notes->inputText() == nullptr) {
            std::printf("no Report Notes row\n");
            return 1;
        }
        double longest = 0;
        double typing = 0;
        for (int index = 0; index < keys; ++index) {
            const double stall =
                Stall([&] { QTest::keyClick(notes->inputText(), static_cast<char>('a' + index % 26)); });
            longest = std::max(longest, stall);
            typing += stall;
        }
        std::printf("typing %d characters into Report Notes: longest keystroke %.4f s, all %.3f s\n", keys, longest,
                    typing);

        // 4. The archive page.
        Sidebar::shared()->findChild<SidebarButton*>(QStringLiteral("fJobArchiveButton"))->click();
        QvPopover* popover = Sidebar::shared()->jobArchivePopover();
        auto* archive = popover != nullptr ? dynamic_cast<QvJobArchiveVC*>(popover->contentViewController()) : nullptr;
        if (archive == nullptr) {
            std::printf("the archive page did not show\n");
            return 1;
        }
        const double fewer = ArchiveRefresh(archive, 50);
        // More archives while the page is shown (nothing is trimmed meanwhile).
        BuildArchives(jobsFolder, work, archives, 9 * archives, &archiveFolders);
        for (size_t index = static_cast<size_t>(archives); index < archiveFolders.size(); ++index)
            JobCenter::shared()->recordArchivePath(archiveFolders[index].c_str());
        const double more = ArchiveRefresh(archive, 50);
        std::printf("archive refresh, %d archives: %.4f s, %d archives: %.4f s\n", archives, fewer, 10 * archives,
                    more);
        std::printf("archive refresh ratio %d / %d: %.2f (target at most 12)\n", 10 * archives, archives,
                    fewer > 0 ? more / fewer : 0.0);
        Sidebar::shared()->findChild<SidebarButton*>(QStringLiteral("fJobArchiveButton"))->click();
        Settle();
    }
    std::filesystem::remove_all(work);
    return good ? 0 : 1;
}
