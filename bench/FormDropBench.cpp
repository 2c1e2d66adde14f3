// Dropping a card's worth of files on a form's sources, then gathering the form: thousands of path
// rows at once. The reference, measured in the same run, builds as many plain labels in a column
// and reads their texts back. Prints ours / reference (best of the runs); exits non-zero when the
// form did not take every file.
//
//   bench_FormDropBench [--files N] [--runs R]

#include "platform/MountTable.h"
#include "shell/QvApplication.h"
#include "shell/ShellRegistry.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QApplication>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A path row holds what a sources stack shows: icon, path and separator.
constexpr const char* kPathRowTemplate = "BenchPathInfoItem";

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Drops the files on a fresh sources stack and gathers it; the seconds taken, and the count gathered.
double DropAndGather(const std::vector<QUrl>& urls, size_t* gathered)
{
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    auto* stack = new InfoStack(&page);
    column->addWidget(stack);
    if (stack->setup(std::string("ID"), std::string(kSourcesFrameType), QvPlistValue::MakeArray(), false,
                     kPathRowTemplate) != kQvNoError) {
        return -1;
    }
    const Clock::time_point start = Clock::now();
    const QvError error = stack->fInfoSet->acceptDrop(urls, QPoint(5, stack->fInfoSet->height() - 3));
    const double drop = Since(start);
    const std::optional<QvPlistValue> frame = stack->fInfoSet->gatherData();
    const double seconds = Since(start);
    std::printf("  drop %.4f s, gather %.4f s\n", drop, seconds - drop);
    *gathered = error == kQvNoError && frame && frame->isArray() ? frame->array()->size() : 0;
    return seconds;
}

double LabelsReference(const std::vector<QUrl>& urls, size_t* read)
{
    const Clock::time_point start = Clock::now();
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    std::vector<QLabel*> labels;
    labels.reserve(urls.size());
    for (const QUrl& url : urls) {
        auto* label = new QLabel(url.toLocalFile(), &page);
        column->addWidget(label);
        labels.push_back(label);
    }
    std::vector<std::string> texts;
    texts.reserve(labels.size());
    for (QLabel* label : labels) {
        texts.push_back(label->text().toStdString());
    }
    *read = texts.size();
    return Since(start);
}

} // namespace

int main(int argc, char** argv)
{
    int files = 3000;
    int runs = 3;
    for (int index = 1; index + 1 < argc; ++index) {
        if (std::strcmp(argv[index], "--files") == 0) {
            files = std::max(1, std::atoi(argv[index + 1]));
        } else if (std::strcmp(argv[index], "--runs") == 0) {
            runs = std::max(1, std::atoi(argv[index + 1]));
        }
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QvApplication application(argc, argv);
    QvShellRegistry::shared().registerFactory(kPathRowTemplate, [](QWidget* parent) -> QWidget* {
        InfoItemControls controls;
        controls.image = controls.fsDisplayPath = controls.bottomLine = true;
        return new InfoItem(controls, parent);
    });

    char pattern[] = "/tmp/mavrel-form-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return 1;
    }
    const std::string folder = pattern;
    std::vector<QUrl> urls;
    for (int index = 0; index < files; ++index) {
        char name[64];
        std::snprintf(name, sizeof name, "/A001C%04d_F%06d.ari", index / 1000, index);
        const std::string path = folder + name;
        std::ofstream(path) << "frame";
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    }

    double ours = 1e9;
    double reference = 1e9;
    bool complete = true;
    for (int run = 0; run < runs; ++run) {
        size_t gathered = 0;
        size_t read = 0;
        const double dropped = DropAndGather(urls, &gathered);
        complete = complete && dropped >= 0 && gathered == urls.size();
        ours = std::min(ours, dropped);
        reference = std::min(reference, LabelsReference(urls, &read));
    }
    std::filesystem::remove_all(folder);
    std::printf("files=%d runs=%d\n", files, runs);
    std::printf("form drop and gather: %.4f s\n", ours);
    std::printf("plain labels:         %.4f s\n", reference);
    std::printf("ratio form / labels:  %.2f (target at most 5)\n", reference > 0 ? ours / reference : 0.0);
    if (!complete) {
        std::printf("the form did not take every file\n");
        return 1;
    }
    return 0;
}
