#pragma once
// The table of localised texts. Each language has one UTF-8 file "<language>.tsv" in the
// localisation folder of the resources, one entry per line: the key, one tab, the text. Lines
// starting with "#" are comments, blank lines are ignored, texts may use the escapes \n, \t and \\.
// English ("en.tsv") answers every key the user's language lacks; a key no table has is its own
// text, so callers can tell a missing text by comparing the result with the key.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QvLocalisationTable
{
public:
    struct ParseResult
    {
        std::map<std::string, std::string, std::less<>> entries;
        // Lines that were skipped (1-based), each with a message naming the file and the line.
        std::vector<size_t> malformedLines;
        std::vector<std::string> messages;
    };

    // Reads table text held in memory; a malformed line or a repeated key (the first entry stays)
    // is skipped and noted in the result. Nothing is printed.
    static ParseResult parse(std::string_view text, const std::string& fileNameForMessages);

    // The table of `language` from `folder`, English for keys it lacks. Every skipped line and
    // every table that exists but cannot be read, and a missing English table, give one line on
    // standard error.
    static QvLocalisationTable load(const std::string& folder, const std::string& language);

    // The process-wide table: the localisation folder of the resources in the language of the
    // environment, loaded at first use (from any thread) and read-only afterwards.
    static const QvLocalisationTable& shared();

    // The first set of LANGUAGE, LC_ALL, LC_MESSAGES and LANG, up to its first "_", ".", "@" or
    // ":"; "en" when none is set or the name is not two or three lower-case letters (as for "C").
    static std::string languageFromEnvironment();

    // The text of `key`, or the key itself when the table has none.
    std::string lookup(std::string_view key) const;
    // The stored text of `key`, or null when the table has none; it lives as long as the table.
    const std::string* find(std::string_view key) const;
    bool contains(std::string_view key) const;
    size_t size() const { return fTexts.size(); }

private:
    std::map<std::string, std::string, std::less<>> fTexts;
};

// Tests: for the current scope, keys answer as if the table had no entry for them (`hide`) or had
// the given text (`replace`); every lookup through QvStringGetLocalizeNSString and
// QvStringCopyLocalizeString sees them. The previous answers return at scope end. Scopes nest.
class QvScopedLocalisationOverride
{
public:
    QvScopedLocalisationOverride();
    ~QvScopedLocalisationOverride();
    QvScopedLocalisationOverride(const QvScopedLocalisationOverride&) = delete;
    QvScopedLocalisationOverride& operator=(const QvScopedLocalisationOverride&) = delete;

    void hide(const std::string& key);
    void replace(const std::string& key, const std::string& text);

private:
    std::map<std::string, std::optional<std::string>, std::less<>> fSaved; // the outer scope's entries
    std::vector<std::string> fAdded;                                       // keys this scope added
};
