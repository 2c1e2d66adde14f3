// Checks of a finished offload against independent tools.

#include "support/OffloadChecks.h"

#include "foundation/QvPacket.h"
#include "foundation/QvPacketPlist.h"
#include "platform/QvPlistCodec.h"
#include "platform/QvPlistValue.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace mavrel::test {

namespace {

// The file converted to the binary form by plistutil and read back by our reader.
QvPlistValue ReadThroughPlistutil(const std::string& path, std::string* problem)
{
    // mkstemp only reserves a unique name: the file is closed at once, plistutil writes its output
    // there, and the file is unlinked on both paths.
    char pattern[] = "/tmp/mavrel-plistutil-XXXXXX";
    const int descriptor = ::mkstemp(pattern);
    if (descriptor < 0) {
        *problem += "no temporary file; ";
        return {};
    }
    ::close(descriptor);
    const std::string converted = pattern;
    QvPlistValue value;
    if (!RunShell("plistutil -i " + ShellQuoted(path) + " -o " + ShellQuoted(converted) + " -f bin 2>/dev/null")) {
        *problem += "plistutil cannot read " + path + "; ";
    } else {
        std::string bytes;
        // If the converted file cannot be read, `bytes` stays empty and the read goes on with it.
        try {
            bytes = ReadFile(converted);
        } catch (...) {
        }
        value = QvPlistRead(bytes.data(), bytes.size());
        if (!value.isDictionary())
            *problem += "plistutil's form of " + path + " is no dictionary; ";
    }
    ::unlink(converted.c_str());
    // Problems are appended as fragments ending in "; ", so a caller can gather them across files.
    return value;
}

// A frame is an array of payload dictionaries. This returns the first payload whose key entry is a
// string equal to `key`, and null for a frame that is not an array.
const QvPlistValue* FindPayload(const QvPlistValue& frame, const std::string& key)
{
    if (!frame.isArray())
        return nullptr;
    for (size_t index = 0; index < frame.array()->size(); ++index) {
        const QvPlistValue& payload = frame.array()->at(index);
        if (payload.isDictionary())
            if (const QvPlistValue* found = payload.dictionary()->find(kQvPayloadKeyKey);
                found != nullptr && found->string() != nullptr && *found->string() == key)
                return &payload;
    }
    return nullptr;
}

std::string PayloadText(const QvPlistValue& frame, const std::string& key)
{
    const QvPlistValue* payload = FindPayload(frame, key);
    if (payload == nullptr)
        return "";
    const QvPlistValue data = payload->dictionary()->get(kQvPayloadDataKey);
    // A missing payload and data that is not a string both give "".
    return data.string() != nullptr ? *data.string() : "";
}

int32_t PayloadInteger(const QvPlistValue& frame, const std::string& key)
{
    const QvPlistValue* payload = FindPayload(frame, key);
    if (payload == nullptr)
        return -1;
    // -1 stands both for a missing payload and for data that is not an integer.
    return static_cast<int32_t>(payload->dictionary()->get(kQvPayloadDataKey).int64().value_or(-1));
}

std::vector<std::string> PayloadTexts(const QvPlistValue& frame, const std::string& key)
{
    std::vector<std::string> texts;
    const QvPlistValue* payload = FindPayload(frame, key);
    if (payload == nullptr)
        return texts;
    const QvPlistValue list = payload->dictionary()->get(kQvPayloadListKey);
    if (list.isArray())
        for (size_t index = 0; index < list.array()->size(); ++index) {
            const std::string* text = list.array()->at(index).string();
            // Entries that are not strings are kept as "", so each position still matches the same
            // index in the task's other lists.
            texts.push_back(text != nullptr ? *text : "");
        }
    return texts;
}

std::vector<int64_t> PayloadNumbers(const QvPlistValue& frame, const std::string& key)
{
    std::vector<int64_t> numbers;
    const QvPlistValue* payload = FindPayload(frame, key);
    if (payload == nullptr)
        return numbers;
    const QvPlistValue list = payload->dictionary()->get(kQvPayloadListKey);
    if (list.isArray())
        for (size_t index = 0; index < list.array()->size(); ++index)
            numbers.push_back(list.array()->at(index).int64().value_or(-1));
    return numbers;
}

std::string XmlUnescaped(std::string text)
{
    // Each entity is replaced across the whole text in turn, with "&amp;" last. So "&amp;lt;"
    // becomes "&lt;", not "<", because "&lt;" is searched for before the "&amp;" is undone.
    const std::pair<std::string, std::string> entities[] = {{"&lt;", "<"},   {"&gt;", ">"},   {"&quot;", "\""},
                                                            {"&apos;", "'"}, {"&#13;", "\r"}, {"&#127;", "\x7f"},
                                                            {"&amp;", "&"}};
    for (const auto& [entity, character] : entities)
        for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, entity.size(), character);
    return text;
}

std::string Trimmed(const std::string& line)
{
    const size_t first = line.find_first_not_of(" \t");
    // Only leading spaces and tabs are removed; trailing ones remain.
    return first == std::string::npos ? "" : line.substr(first);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // getline removes the '\n' but keeps a '\r' before it.
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

std::string Parent(const std::string& path)
{
    // "a/b/c.mhl" gives "a/b". A path without '/' makes rfind return npos, and the whole path
    // comes back.
    return path.substr(0, path.rfind('/'));
}

std::vector<std::string> FindFiles(const std::string& folder)
{
    std::vector<std::string> files;
    // -print0 separates names with NUL, so names containing newlines survive. "a\0b\0" gives "a"
    // and "b", and a last name without a NUL is still taken.
    const std::optional<std::string> listing = RunShell("find " + ShellQuoted(folder) + " -type f -print0 2>/dev/null");
    if (!listing)
        return files;
    size_t start = 0;
    for (size_t end = listing->find('\0'); end != std::string::npos; start = end + 1, end = listing->find('\0', start))
        files.push_back(listing->substr(start, end - start));
    if (start < listing->size())
        files.push_back(listing->substr(start));
    return files;
}

bool IsFolder(const std::string& path)
{
    struct stat info = {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(const std::string& path)
{
    struct stat info = {};
    // lstat, so a dangling symlink still counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
}

std::string ReadOrEmpty(const std::string& path)
{
    try {
        return ReadFile(path);
    } catch (...) {
        return "";
    }
}

// A report's statement that one copy is verified, with the checksum the report lists for it and
// the report it came from.
struct Claim
{
    std::string copy;
    std::string checksum; // "" when the report gives none
    std::string report;
};

void ClaimsOfTxt(const std::string& report, std::vector<Claim>& claims)
{
    std::string destination;
    // A Destination line is remembered until the next Status line. Only "Status: Verified" turns
    // it into a claim, and any other Status forgets it. 13 is the length of "Destination: ".
    for (const std::string& raw : Lines(ReadOrEmpty(report))) {
        const std::string line = Trimmed(raw);
        if (line.starts_with("Destination: "))
            destination = line.substr(13);
        else if (line == "Status: Verified" && !destination.empty()) {
            claims.push_back({destination, "", report});
            destination.clear();
        } else if (line.starts_with("Status: "))
            destination.clear();
    }
}

// The name of an escaped list line (a leading backslash; \\, \n and \r in the name), as md5sum -c reads it.
std::string UnescapedName(const std::string& name)
{
    std::string plain;
    for (size_t at = 0; at < name.size(); ++at) {
        // A lone backslash at the end is kept. "a\\nb" gives "a", a newline, then "b", and a
        // doubled backslash gives one.
        if (name[at] != '\\' || at + 1 == name.size()) {
            plain += name[at];
            continue;
        }
        const char next = name[++at];
        plain += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return plain;
}

void ClaimsOfChecksumList(const std::string& report, std::vector<Claim>& claims)
{
    for (auto& [path, checksum] : ChecksumListEntries(ReadOrEmpty(report)))
        claims.push_back({std::move(path), std::move(checksum), report});
}

void ClaimsOfMhl(const std::string& report, std::vector<Claim>& claims)
{
    const std::string text = ReadOrEmpty(report);
    for (size_t at = text.find("<file>"); at != std::string::npos; at = text.find("<file>", at + 1)) {
        const size_t end = text.find("</file>", at);
        if (end == std::string::npos)
            break;
        claims.push_back({Parent(report) + "/" + XmlUnescaped(text.substr(at + 6, end - at - 6)), "", report});
    }
}

// PDF text keeps no reliable link between a label and its path, so only the count of copies shown
// "Status: Verified" is checked (the job's "Final Status" is none); spaces and line breaks are
// dropped first, as the layout may break a row anywhere.
size_t VerifiedLabelsInPdf(const std::string& report)
{
    std::string text = RunShell("pdftotext -q " + ShellQuoted(report) + " - 2>/dev/null").value_or("");
    text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }), text.end());
    const std::string label = "Status:Verified";
    size_t count = 0;
    // With whitespace removed, "Final Status: Verified" reads "FinalStatus:Verified". The five
    // characters before that label are "Final", so it is not counted.
    for (size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1))
        if (at < 5 || text.compare(at - 5, 5, "Final") != 0)
            ++count;
    return count;
}

} // namespace

// Returns (name, checksum) pairs, splitting at a tab first and otherwise at two spaces; lines with
// neither are skipped. "abc  x.mov" gives ("x.mov", "abc"). A leading backslash marks an escaped
// name, and the checksum then starts after it.
std::vector<std::pair<std::string, std::string>> ChecksumListEntries(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string& line : Lines(text)) {
        size_t at = line.find('\t');
        size_t separator = 1;
        if (at == std::string::npos) {
            at = line.find("  ");
            separator = 2;
        }
        if (at == std::string::npos)
            continue;
        if (line.starts_with("\\"))
            entries.emplace_back(UnescapedName(line.substr(at + separator)), line.substr(1, at - 1));
        else
            entries.emplace_back(line.substr(at + separator), line.substr(0, at));
    }
    return entries;
}

std::string ShellQuoted(const std::string& text)
{
    // Each single quote becomes '\'' inside single quotes, so it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char character : text)
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    return quoted + "'";
}

std::vector<ArchivedTask> ReadArchivedTasks(const std::string& taskPlist, std::string* problem)
{
    std::vector<ArchivedTask> tasks;
    const QvPlistValue dictionary = ReadThroughPlistutil(taskPlist, problem);
    if (!dictionary.isDictionary())
        return tasks;
    // Each value of the dictionary is one task's frame, and its keys are not used. Missing
    // payloads leave "", -1 or empty lists.
    for (const auto& entry : *dictionary.dictionary()) {
        const QvPlistValue& frame = entry.second;
        ArchivedTask task;
        task.source = PayloadText(frame, "kSourcePathKey");
        task.destinations = PayloadTexts(frame, "kJobTaskDestinationListKey");
        task.destinationChecksums = PayloadTexts(frame, "kJobTaskDestinationChecksumKey");
        task.sourceChecksum = PayloadText(frame, "kSourceChecksumKey");
        task.subTaskState = PayloadInteger(frame, "kSubTaskStateKey");
        task.error = PayloadInteger(frame, "kErrorCodeKey");
        task.checksumType = PayloadInteger(frame, "kChecksumTypeKey");
        task.verifyEnded = FindPayload(frame, "kVerifyEndTimeKey") != nullptr;
        task.copyStates = PayloadNumbers(frame, "kJobTaskDestinationStateKey");
        task.copyErrors = PayloadNumbers(frame, "kJobTaskDestinationErrorCodeKey");
        tasks.push_back(std::move(task));
    }
    return tasks;
}

std::string CheckPlistReadsBackAsPacket(const std::string& path)
{
    std::string problem;
    const QvPlistValue dictionary = ReadThroughPlistutil(path, &problem);
    if (!problem.empty())
        return problem;
    QvError error = kQvNoError;
    QvPacketRec* packet = QvPacketCreate(dictionary, &error);
    // A packet with no items counts as a failure too. An empty string means that both plistutil
    // and QvPacketCreate accepted the file.
    if (packet == nullptr || error != kQvNoError || QvPacketGetCount(packet) == 0)
        problem = path + " does not read back as a packet (" + std::to_string(error) + "); ";
    QvPacketDestroyPacket(packet);
    return problem;
}

namespace {

// Byte-for-byte equality read in this process (a cmp per claim costs a process each and made the
// end-to-end suite slow); anything unreadable, a folder included, is unequal.
bool SameBytes(const std::string& first, const std::string& second)
{
    using FileOwner = std::unique_ptr<FILE, int (*)(FILE*)>;
    // The unique_ptrs close whichever file opened on every return, and never call fclose on a
    // null.
    FileOwner a(std::fopen(first.c_str(), "rb"), &std::fclose);
    FileOwner b(std::fopen(second.c_str(), "rb"), &std::fclose);
    if (!a || !b)
        return false;
    std::vector<char> left(1 << 16);
    std::vector<char> right(1 << 16);
    for (;;) {
        const size_t got = std::fread(left.data(), 1, left.size(), a.get());
        const size_t other = std::fread(right.data(), 1, right.size(), b.get());
        // Each round must read equal counts. A short read ends the comparison, and both files must
        // then be at EOF. Two 70000-byte files compare as 65536 bytes, then 4464 bytes, then EOF
        // on both.
        if (std::ferror(a.get()) || std::ferror(b.get()) || got != other)
            return false;
        if (std::memcmp(left.data(), right.data(), got) != 0)
            return false;
        if (got < left.size())
            return std::feof(a.get()) && std::feof(b.get());
    }
}

} // namespace

std::string ReferenceChecksum(int32_t type, const std::string& path)
{
    static const char* const tools[] = {"xxhsum -H1", "md5sum", "sha1sum", "sha256sum", "sha512sum"};
    // `type` indexes the tool list, from 0 (xxhsum -H1) to 4 (sha512sum). Other values give "".
    // The digest is the output up to its first space.
    if (type < 0 || type > 4)
        return "";
    const std::optional<std::string> output =
        RunShell(std::string(tools[type]) + " " + ShellQuoted(path) + " 2>/dev/null");
    if (!output)
        return "";
    std::string digest = output->substr(0, output->find(' '));
    // A name with special characters makes the tools escape the line with a leading backslash.
    if (!digest.empty() && digest.front() == '\\')
        digest.erase(0, 1);
    return digest;
}

ClaimCheck CheckNothingClaimsVerified(const std::vector<ArchivedTask>& tasks, const std::vector<std::string>& folders,
                                      const std::map<std::string, std::string>& savedSources)
{
    struct Copy
    {
        const ArchivedTask* task;
        size_t index;
    };
    std::map<std::string, Copy> copies;
    // Copies that may be shown verified: files whose verification stored a checksum, and the folders
    // of folder tasks that finished without error.
    size_t verifiedCopies = 0;
    for (const ArchivedTask& task : tasks)
        for (size_t index = 0; index < task.destinations.size(); ++index) {
            // If two tasks name the same destination, the later task replaces the earlier one in
            // this map.
            copies[task.destinations[index]] = Copy{&task, index};
            const bool checked = index < task.destinationChecksums.size() && !task.destinationChecksums[index].empty();
            // A folder task is counted when it has no source checksum, its subTaskState is 4, its
            // error is 0 and its destination is a folder.
            const bool folder = task.sourceChecksum.empty() && task.subTaskState == 4 && task.error == 0 &&
                                IsFolder(task.destinations[index]);
            if (checked || folder)
                ++verifiedCopies;
        }

    ClaimCheck check;
    std::vector<Claim> claims;
    size_t pdfLabels = 0;
    std::set<std::string> seen;
    for (const std::string& folder : folders)
        for (const std::string& file : FindFiles(folder)) {
            // A file reached through several folders is read once.
            if (!seen.insert(file).second)
                continue;
            const std::string name = file.substr(file.rfind('/') + 1);
            const bool inReports =
                file.find("_Reports/") != std::string::npos || file.find("/reports/") != std::string::npos;
            if (name.find("ChecksumFile.") != std::string::npos)
                ClaimsOfChecksumList(file, claims);
            else if (name.ends_with(".mhl") && file.find("/reports/") == std::string::npos)
                ClaimsOfMhl(file, claims); // the archive's copy names files relative to a destination
            else if (name.ends_with(".txt") && inReports)
                ClaimsOfTxt(file, claims);
            else if (name.ends_with(".pdf") && inReports)
                pdfLabels = std::max(pdfLabels, VerifiedLabelsInPdf(file));
        }
    if (pdfLabels > verifiedCopies)
        check.problems += "a PDF shows " + std::to_string(pdfLabels) + " \"Verified\" labels for " +
                          std::to_string(verifiedCopies) + " verified copies; ";

    std::map<std::pair<std::string, std::string>, bool> compared;
    for (const Claim& claim : claims) {
        ++check.claims;
        const auto found = copies.find(claim.copy);
        // A claim for an unknown copy gets no further checks. For every other claim, all the
        // checks below run and each adds its own problem.
        if (found == copies.end()) {
            check.problems += claim.report + " claims " + claim.copy + ", which no archived task made; ";
            continue;
        }
        const ArchivedTask& task = *found->second.task;
        const size_t index = found->second.index;
        const auto saved = savedSources.find(task.source);
        // A source gone with its card is judged by what was saved of it; a folder task has no checksum.
        const bool folderTask = IsFolder(task.source) || (saved == savedSources.end() && !Exists(task.source) &&
                                                          task.sourceChecksum.empty() && IsFolder(claim.copy));
        if (folderTask) {
            // A folder task is verified by the folder being there.
            if (!IsFolder(claim.copy))
                check.problems += claim.report + " claims the folder " + claim.copy + ", which is missing; ";
            continue;
        }
        const std::string stored = index < task.destinationChecksums.size() ? task.destinationChecksums[index] : "";
        // The stored checksum must equal the source's, and the verification's end must have been
        // recorded.
        if (stored.empty() || stored != task.sourceChecksum || !task.verifyEnded)
            check.problems += claim.report + " claims " + claim.copy + ", whose verification did not run or failed; ";
        // The copy's own state and error are checked only when the task records a state at this
        // index.
        if (index < task.copyStates.size() &&
            (task.copyStates[index] != 4 || index >= task.copyErrors.size() || task.copyErrors[index] != 0))
            check.problems += claim.report + " claims " + claim.copy + ", whose own record is not verified; ";
        if (!claim.checksum.empty() && claim.checksum != task.sourceChecksum)
            check.problems += claim.report + " lists " + claim.copy + " with a checksum not the source's; ";
        // A saved copy of the source stands in for a source that is gone.
        const std::string reference = saved != savedSources.end() ? saved->second : task.source;
        // Several reports claim the same copy: compare each pair once.
        const auto key = std::make_pair(reference, claim.copy);
        auto same = compared.find(key);
        if (same == compared.end())
            same = compared.emplace(key, SameBytes(reference, claim.copy)).first;
        if (!same->second)
            check.problems += claim.report + " claims " + claim.copy + ", which differs from its source; ";
    }
    return check;
}

std::map<std::string, uint64_t> FilesBelow(const std::string& folder)
{
    std::map<std::string, uint64_t> files;
    // %s is the size and %P the path below the folder, as in "12 a b.txt". Splitting at the first
    // space keeps any spaces in the name.
    const std::optional<std::string> listing =
        RunShell("cd " + ShellQuoted(folder) + " && find . -type f -printf '%s %P\\n'");
    if (!listing)
        return files;
    for (const std::string& line : Lines(*listing)) {
        const size_t space = line.find(' ');
        if (space != std::string::npos)
            files[line.substr(space + 1)] = std::stoull(line.substr(0, space));
    }
    return files;
}

std::string DriveName(const std::string& folder)
{
    // findmnt finds the mount that contains the folder. Trailing newlines and spaces are trimmed
    // from its output.
    const auto column = [&folder](const char* name) {
        std::string text = RunShell(std::string("findmnt -n -o ") + name + " -T " + ShellQuoted(folder)).value_or("");
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return text;
    };
    const std::string target = column("TARGET");
    // A folder on the root mount has no drive name.
    if (target.empty() || target == "/")
        return {};
    const std::string label = column("LABEL");
    // The label wins. Without one, a mount at /media/card gives "card".
    return !label.empty() ? label : std::string(std::filesystem::path(target).filename());
}

std::string DriveWords(const std::string& folder)
{
    const std::string name = DriveName(folder);
    // Falls back to the folder path when there is no drive name.
    return !name.empty() ? name : folder;
}

std::string DriveAndFolderWords(const std::string& folder)
{
    const std::string name = DriveName(folder);
    // "CARD (/media/card/x)" when the drive has a name, else just the folder.
    return !name.empty() ? name + " (" + folder + ")" : folder;
}

} // namespace mavrel::test
