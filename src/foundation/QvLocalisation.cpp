// Loading and looking up the localisation table.

#include "foundation/QvLocalisation.h"

#include "foundation/QvString.h"
#include "platform/ResourcePaths.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>

namespace {

constexpr std::string_view kUTF8ByteOrderMark = "\xEF\xBB\xBF";
const char* const kEnglish = "en";

// Blank means only spaces and tabs, and an empty line counts as blank.
bool isBlank(std::string_view line)
{
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Keys are program identifiers such as "kDaysPlural": printable ASCII without blanks.
bool isValidKey(std::string_view key)
{
    if (key.empty())
        return false;
    // The first test rejects space and control bytes. The second rejects DEL and, with unsigned
    // char, bytes 0x80 and above; with signed char those bytes are negative and fail the first
    // test.
    for (const char c : key)
        if (c <= ' ' || c > '~')
            return false;
    return true;
}

// Resolves the escapes \n, \t and \\; returns the reason when the text cannot be used.
const char* unescapeText(std::string_view raw, std::string& text)
{
    if (raw.empty())
        return "empty text";
    if (!QvStringIsValidUTF8(raw))
        return "text is not valid UTF-8";
    text.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        const auto c = static_cast<unsigned char>(raw[i]);
        // This check runs on the raw bytes, so a second literal tab after the key's tab makes the
        // whole line unusable.
        if (c < 0x20 || c == 0x7F)
            return "control character in text (write tabs as \\t)";
        if (c != '\\') {
            text += static_cast<char>(c);
            continue;
        }
        if (i + 1 == raw.size())
            return "text ends with a lone backslash";
        // The escape is consumed together with its backslash: the raw text `a\nb` becomes "a", a
        // newline and "b".
        switch (raw[++i]) {
        case 'n':
            text += '\n';
            break;
        case 't':
            text += '\t';
            break;
        case '\\':
            text += '\\';
            break;
        default:
            return "unknown escape (only \\n, \\t and \\\\ are allowed)";
        }
    }
    // nullptr means success, with the result left in `text`.
    return nullptr;
}

enum class ReadResult
{
    Read,
    Missing,
    Failed
};

struct FileReadOutcome
{
    ReadResult result = ReadResult::Read;
    int errorNumber = 0;
};

FileReadOutcome readWholeFile(const std::string& path, std::string& content)
{
    content.clear();
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return {errno == ENOENT ? ReadResult::Missing : ReadResult::Failed, errno};

    char buffer[16384];
    for (;;) {
        // An interrupted read is retried. Any other error closes the descriptor and hands its
        // errno back.
        const ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            const int errorNumber = errno;
            close(descriptor);
            return {ReadResult::Failed, errorNumber};
        }
        content.append(buffer, static_cast<size_t>(count));
    }
    close(descriptor);
    return {};
}

// Reads one table file into `texts`, replacing entries with the same keys; its skipped lines go
// to standard error.
FileReadOutcome loadTableFile(const std::string& path, std::map<std::string, std::string, std::less<>>& texts)
{
    std::string content;
    const FileReadOutcome outcome = readWholeFile(path, content);
    if (outcome.result != ReadResult::Read)
        return outcome;

    QvLocalisationTable::ParseResult parsed = QvLocalisationTable::parse(content, path);
    for (const std::string& message : parsed.messages)
        fprintf(stderr, "%s\n", message.c_str());
    // Entries from a later file replace earlier ones with the same key, which is how a language
    // table overrides English.
    for (auto& [key, text] : parsed.entries)
        texts[key] = std::move(text);
    return outcome;
}

void reportUnreadable(const std::string& path, int errorNumber)
{
    const std::string reason = std::generic_category().message(errorNumber);
    fprintf(stderr, "%s: the localisation table cannot be read (%s); texts are shown by their keys\n", path.c_str(),
            reason.c_str());
}

} // namespace

QvLocalisationTable::ParseResult QvLocalisationTable::parse(std::string_view text,
                                                            const std::string& fileNameForMessages)
{
    ParseResult result;
    // The mark is stripped only at the very start, so it does not become part of the first key.
    if (text.substr(0, kUTF8ByteOrderMark.size()) == kUTF8ByteOrderMark)
        text.remove_prefix(kUTF8ByteOrderMark.size());

    auto skip = [&](size_t lineNumber, const char* reason) {
        result.malformedLines.push_back(lineNumber);
        result.messages.push_back(fileNameForMessages + ":" + std::to_string(lineNumber) + ": " + reason +
                                  "; line skipped");
    };

    std::string unescaped;
    size_t lineNumber = 0;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        ++lineNumber;
        // Lines are split on '\n' and numbered from 1. A last line without a newline is still
        // read.
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();
        std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;

        // Dropping a trailing '\r' lets files with CRLF line ends parse the same way.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // `front()` is reached only when isBlank was false, so the line is not empty. A '#' counts
        // only in the first column; "  # note" without a tab is skipped as malformed.
        if (isBlank(line) || line.front() == '#')
            continue;

        // The key ends at the first tab, and everything after it is the text.
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) {
            skip(lineNumber, "no tab between key and text");
            continue;
        }
        const std::string_view key = line.substr(0, tab);
        if (!isValidKey(key)) {
            skip(lineNumber, "key is empty or holds blanks or characters other than printable ASCII");
            continue;
        }
        if (const char* reason = unescapeText(line.substr(tab + 1), unescaped)) {
            skip(lineNumber, reason);
            continue;
        }
        // Within one file the first entry wins. Across files, loadTableFile replaces entries
        // instead.
        if (!result.entries.emplace(std::string(key), unescaped).second)
            skip(lineNumber, "key already defined earlier (the first entry is kept)");
    }
    return result;
}

QvLocalisationTable QvLocalisationTable::load(const std::string& folder, const std::string& language)
{
    QvLocalisationTable table;
    // English is loaded first as the base, and its absence is reported too, since without it
    // untranslated keys show as themselves.
    const std::string englishPath = folder + "/" + kEnglish + ".tsv";
    const FileReadOutcome english = loadTableFile(englishPath, table.fTexts);
    if (english.result != ReadResult::Read)
        reportUnreadable(englishPath, english.errorNumber);

    // The language table is loaded on top of English, and for "en" itself it is not read twice.
    if (!language.empty() && language != kEnglish) {
        const std::string languagePath = folder + "/" + language + ".tsv";
        // A language without its own table is normal: English answers for it.
        const FileReadOutcome translated = loadTableFile(languagePath, table.fTexts);
        if (translated.result == ReadResult::Failed)
            reportUnreadable(languagePath, translated.errorNumber);
    }
    return table;
}

const QvLocalisationTable& QvLocalisationTable::shared()
{
    // Initialisation of a local static is thread-safe: concurrent first lookups wait for one load.
    static const QvLocalisationTable table = [] {
        try {
            const std::string resources = QvPlatformResourcesFolder();
            return load(resources + "/localisation", languageFromEnvironment());
        } catch (const std::bad_alloc&) {
            fprintf(stderr, "the localisation table cannot be loaded (out of memory); texts are shown by their keys\n");
            return QvLocalisationTable();
        }
    }();
    return table;
}

std::string QvLocalisationTable::languageFromEnvironment()
{
    // The first non-empty variable decides, even when its value is not usable. For example
    // "de_DE.UTF-8" gives "de", a colon list "fr:de" gives "fr", and "C" (one letter) gives "en"
    // without looking at LANG.
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(variable);
        if (value == nullptr || value[0] == '\0')
            continue;
        const std::string_view setting(value);
        const std::string_view name = setting.substr(0, setting.find_first_of("_.@:"));
        // The name becomes part of a file path: only a plain language code is used.
        const bool plain = (name.size() == 2 || name.size() == 3) &&
                           name.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string_view::npos;
        return plain ? std::string(name) : kEnglish;
    }
    return kEnglish;
}

std::string QvLocalisationTable::lookup(std::string_view key) const
{
    const auto found = fTexts.find(key);
    // A missing key returns the key itself, so the lookup always has something to show.
    return found != fTexts.end() ? found->second : std::string(key);
}

const std::string* QvLocalisationTable::find(std::string_view key) const
{
    const auto found = fTexts.find(key);
    // The pointer stays valid as long as the table does; for shared() that is the whole run.
    return found != fTexts.end() ? &found->second : nullptr;
}

bool QvLocalisationTable::contains(std::string_view key) const
{
    return fTexts.find(key) != fTexts.end();
}

namespace {

// The test overrides: a key mapped to none is hidden, to a text is replaced.
std::atomic<bool> gOverridesSet{false};
std::mutex gOverridesMutex;
std::map<std::string, std::optional<std::string>, std::less<>>& overrides()
{
    // The map is allocated and never deleted, so it is never destroyed at exit.
    static auto* entries = new std::map<std::string, std::optional<std::string>, std::less<>>;
    return *entries;
}

std::string lookupWithOverrides(const char* key)
{
    // The flag lets lookups skip the mutex entirely while no override exists. The acquire load
    // pairs with the release stores below.
    if (gOverridesSet.load(std::memory_order_acquire)) {
        std::lock_guard lock(gOverridesMutex);
        const auto found = overrides().find(std::string_view(key));
        if (found != overrides().end())
            return found->second ? *found->second : std::string(key);
    }
    return QvLocalisationTable::shared().lookup(key);
}

} // namespace

QvScopedLocalisationOverride::QvScopedLocalisationOverride() = default;

QvScopedLocalisationOverride::~QvScopedLocalisationOverride()
{
    // Keys this object added are erased and values it replaced are restored. The flag drops only
    // when no override is left from any object.
    std::lock_guard lock(gOverridesMutex);
    for (const std::string& key : fAdded)
        overrides().erase(key);
    for (auto& [key, value] : fSaved)
        overrides()[key] = value;
    gOverridesSet.store(!overrides().empty(), std::memory_order_release);
}

void QvScopedLocalisationOverride::hide(const std::string& key)
{
    std::lock_guard lock(gOverridesMutex);
    const auto found = overrides().find(key);
    // Only the first touch of a key by this object records what was there. For example, if another
    // object had set "A", then hide and then replace on this object save "A" once, and the
    // destructor puts "A" back.
    if (found == overrides().end())
        fAdded.push_back(key);
    else if (!fSaved.contains(key) && std::find(fAdded.begin(), fAdded.end(), key) == fAdded.end())
        fSaved[key] = found->second;
    // Hiding maps the key to no value, which lookupWithOverrides answers with the key itself.
    overrides()[key] = std::nullopt;
    gOverridesSet.store(true, std::memory_order_release);
}

void QvScopedLocalisationOverride::replace(const std::string& key, const std::string& text)
{
    std::lock_guard lock(gOverridesMutex);
    const auto found = overrides().find(key);
    if (found == overrides().end())
        fAdded.push_back(key);
    else if (!fSaved.contains(key) && std::find(fAdded.begin(), fAdded.end(), key) == fAdded.end())
        fSaved[key] = found->second;
    // Setting the flag after the entry is written means a lookup that sees the flag also finds the
    // entry under the mutex.
    overrides()[key] = text;
    gOverridesSet.store(true, std::memory_order_release);
}

std::string QvStringGetLocalizeNSString(const char* key)
{
    // A null key, or running out of memory during the lookup, gives an empty string.
    if (key == nullptr)
        return {};
    try {
        return lookupWithOverrides(key);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

char* QvStringCopyLocalizeString(const char* key)
{
    if (key == nullptr)
        return nullptr;
    try {
        const std::string text = lookupWithOverrides(key);
        // A null key or an allocation failure during lookup gives nullptr.
        return QvStringCreateString(text, nullptr);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
