#pragma once
// The movies of the QuickTime/MPEG-4 clip tests, made by the committed script once per script
// version into a shared temporary folder (made aside and renamed into place, so a concurrent test
// sees whole files only), and what ffprobe says of them.

#include "support/TestSupport.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mavrel::test {

inline const std::string& MovieFolder()
{
    static const std::string folder = [] {
        const std::filesystem::path script = std::filesystem::path(TestsSourceDir()) / "clips/fixtures/make_movies.sh";
        const auto hash = RunShell("md5sum < '" + script.string() + "' | cut -c1-12");
        const std::string target =
            "/tmp/mavrel-clip-movies-" + std::to_string(getuid()) + "-" + (hash ? hash->substr(0, 12) : "x");
        if (!std::filesystem::exists(target + "/complete")) {
            const std::string staging = target + ".staging." + std::to_string(getpid());
            RunShell("sh '" + script.string() + "' '" + staging + "' && mv -T '" + staging + "' '" + target +
                     "' 2>/dev/null; rm -rf '" + staging + "'; echo done");
        }
        return target;
    }();
    return folder;
}

inline std::string Movie(const std::string& name)
{
    return MovieFolder() + "/" + name;
}

// One ffprobe entry of the file ("" when it has none), e.g. ("stream=codec_tag_string", "0").
inline std::string Probe(const std::string& path, const std::string& entries, const std::string& streams = "")
{
    const std::string select = streams.empty() ? "" : " -select_streams " + streams;
    const auto text = RunShell("ffprobe -v error" + select + " -show_entries " + entries +
                               " -of default=noprint_wrappers=1:nokey=1 '" + path + "' | head -n 1");
    return text ? *text : "";
}

// What each readable clip of the movie card must show: its metadata texts as ffprobe and mediainfo
// read them.
struct ClipFacts
{
    const char* movie;
    const char* name;
    const char* rate;
    const char* timecode;
    const char* dimension;
    const char* duration;
    const char* codec;
};

inline constexpr ClipFacts kMovieCardClips[] = {
    {"mpeg4-24.mov", "CLIPS/A001C001.mov", "24.00", "01:00:00.00", "160 x 90", "00:00:10", "mp4v"},
    {"x264-24.mp4", "CLIPS/A001C002.mp4", "24.00", "01:00:00.00", "160 x 90", "00:00:10", "avc1"},
    {"mpeg4-2997df.mov", "CLIPS/A001C003.MOV", "29.97", "00:10:00,00", "160 x 90", "00:00:02", "mp4v"},
};

// Writes the movie card into `card`: the three readable clips, a movie under a name no clip format
// takes, a JPEG under a movie's name, and plain files. Returns every file, relative to the card.
inline std::vector<std::string> MakeMovieCard(const std::string& card)
{
    std::filesystem::create_directories(card + "/CLIPS");
    for (const ClipFacts& clip : kMovieCardClips)
        std::filesystem::copy_file(Movie(clip.movie), card + "/" + clip.name);
    std::filesystem::copy_file(Movie("no-timecode.mov"), card + "/CLIPS/clip.Mov");
    std::filesystem::copy_file(Movie("impostor.mov"), card + "/CLIPS/A001C004.mov");
    FixtureGenerator generator(32);
    generator.writeFile(card + "/notes.txt", 3000);
    generator.writeFile(card + "/SUB/data.bin", 70000);
    return {"CLIPS/A001C001.mov", "CLIPS/A001C002.mp4", "CLIPS/A001C003.MOV", "CLIPS/clip.Mov",
            "CLIPS/A001C004.mov", "notes.txt",          "SUB/data.bin"};
}

} // namespace mavrel::test
