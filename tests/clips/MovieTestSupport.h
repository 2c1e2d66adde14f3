#pragma once
// The movies of the QuickTime/MPEG-4 clip tests, made by the committed script once per script
// version into a shared temporary folder (made aside and renamed into place, so a concurrent test
// sees whole files only), and what ffprobe says of them.

#include "support/TestSupport.h"

#include <unistd.h>

#include <filesystem>
#include <string>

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

} // namespace mavrel::test
