// Running a clip task's generation into fresh folders and reading back its metadata and thumbnails.

#include "clips/support/ClipTaskRun.h"

#include "jobcenter/config/TemplateHandler.h"
#include "support/TestSupport.h"

#include <sstream>
#include <sys/stat.h>

using namespace mavrel::test;

ClipTaskRun RunClipTask(JobTaskFileVideo& task, const std::string& folder, int thumbnails)
{
    const std::string metadataFolder = folder + "/metadata";
    const std::string thumbnailFolder = folder + "/thumbnails";
    // Emptied first, so anything found afterwards was written by this run.
    RunShell("rm -rf '" + metadataFolder + "' '" + thumbnailFolder + "' && mkdir -p '" + metadataFolder + "' '" +
             thumbnailFolder + "'");
    QvTemplateRec record;
    // 0 gives reportFormat 2 and thumbnailOption 0; 1 gives 1 and 1; 4 gives 1 and 2.
    record.reportFormat = thumbnails == 0 ? 2 : 1;
    record.thumbnailOption = thumbnails == 4 ? 2 : thumbnails == 1 ? 1 : 0;
    ClipTaskRun run;
    run.code = task.generateMetaDataAndThumbnails(metadataFolder, thumbnailFolder, &record);
    run.thumbnails = task.copyThumbnailArray();
    const std::string path = metadataFolder + "/" + task.metadataFilename();
    struct stat status
    {
    };
    // Recorded apart from the returned code, so a test can check both.
    run.metadataFileWritten = ::stat(path.c_str(), &status) == 0;
    if (run.metadataFileWritten) {
        // Prints one key, tab, data line per entry of the frame-type array.
        const auto lines = RunShell("python3 -c \"import plistlib, sys\n"
                                    "for p in plistlib.load(open(sys.argv[1], 'rb'))['kVideoInfomationFrameType']:\n"
                                    "    print(p['Key'] + '\\t' + p['Data'])\" '" +
                                    path + "'");
        // A failed command yields no output and so no metadata.
        std::istringstream stream(lines.value_or(""));
        for (std::string line; std::getline(stream, line);) {
            const size_t tab = line.find('\t');
            // Lines without a tab are skipped; a repeated key keeps its last value.
            if (tab != std::string::npos)
                run.metadata[line.substr(0, tab)] = line.substr(tab + 1);
        }
    }
    return run;
}

std::vector<int> JpegCentreColour(const std::string& path)
{
    // Averages the 16x16 square whose top-left corner is at (80, 41) to one pixel and prints its
    // three bytes as unsigned decimals.
    const auto output =
        RunShell("ffmpeg -nostdin -v error -i '" + path +
                 "' -vf crop=16:16:80:41,scale=1:1:flags=area -f rawvideo -pix_fmt rgb24 - | od -An -tu1");
    std::istringstream stream(output.value_or(""));
    std::vector<int> colour;
    // Empty when ffmpeg or od fails.
    for (int value; stream >> value;)
        colour.push_back(value);
    return colour;
}
