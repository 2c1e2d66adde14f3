#pragma once
// Names a destination's file system cannot hold. FAT and exFAT refuse the controls and
// " * : < > ? \ | in a name (the kernel's drivers and FUSE's alike), and FUSE's FAT driver also every
// character past plain ASCII; a copy under such a name fails only once the job is under way, with
// "No such file or directory" or "Operation not permitted". Found before the job instead, from the
// names the sweep gives, the user is told which name, which drive and which characters.

#include "jobcenter/jobs/PathInfo.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct QvNameRules
{
    std::string fileSystem;      // the file system's name for people ("exFAT")
    bool plainAsciiOnly = false; // every character from U+007F on is refused too
};

// The rules of a mount table type ("vfat", "fuse.fusefat", ...), or of "fuseblk" by the file
// system on its device (`deviceFileSystem`, as the block device's probe names it); none for a file
// system that holds every name Linux does.
std::optional<QvNameRules> QvNameRulesForMount(std::string_view type, std::string_view deviceFileSystem);
// The rules of the file system that holds the path; none when its mount cannot be found.
std::optional<QvNameRules> QvNameRulesForPath(const std::string& path);

// The characters of one name (a path component) the rules refuse, each once, in order of first
// appearance, as QvReportNameCharacters reads them (a byte that is not UTF-8 stands as U+DC00 plus
// its value).
std::u32string QvRefusedCharacters(std::string_view name, const QvNameRules& rules);
// The characters for the user's words: "':', '?'", a control or a byte as its code ("⟨U+0001⟩").
std::string QvRefusedCharactersText(const std::u32string& characters);

// The paths on the card, up to and including the first refused name, of the items that would get a
// name the rules refuse at the destination (the names below each item's base folder), each once,
// in byte order: a folder of a refused name is named once, not once per item it holds.
std::vector<std::string_view> QvPathsWithRefusedNames(const SourceInfoList& items, const QvNameRules& rules);
