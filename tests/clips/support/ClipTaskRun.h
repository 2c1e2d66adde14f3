#pragma once
// Runs a clip task's generation into fresh folders and reads back what it left: the metadata
// file's eight texts (read by Python's plistlib) and the thumbnails it recorded.

#include "clips/JobTaskFileVideo.h"

#include <map>
#include <string>
#include <vector>

struct ClipTaskRun
{
    QvError code = -1;
    bool metadataFileWritten = false;
    std::map<std::string, std::string> metadata; // key to text
    std::vector<std::string> thumbnails;
};

// `thumbnails`: 0 for a text report (none), 1 or 4 for a PDF report with that many.
ClipTaskRun RunClipTask(JobTaskFileVideo& task, const std::string& folder, int thumbnails = 0);

// The average colour of a JPEG's centre, as "r,g,b" (decoded by ffmpeg).
std::vector<int> JpegCentreColour(const std::string& path);
