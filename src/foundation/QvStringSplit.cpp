// Picking and joining the pieces of a text split at a separator.

#include "foundation/QvString.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Collects the text between successive separators, keeping empty pieces between adjacent
// separators and at either end: "a//b" at "/" gives "a", "", "b"; n occurrences give n+1 pieces.
// Each search resumes just after the previous match.
std::vector<std::string> splitAll(const std::string& text, const std::string& separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t found = text.find(separator); found != std::string::npos; found = text.find(separator, start)) {
        pieces.push_back(text.substr(start, found - start));
        start = found + separator.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

} // namespace

std::string stringObjectAtIndex(const std::vector<std::string>& array, size_t index, QvError* error)
{
    if (index >= array.size()) {
        QvErrorSet(error, kQvStringIndexOutOfRange);
        return {};
    }
    try {
        std::string element = array[index];
        QvErrorSet(error, element.empty() ? kQvStringEmptyElement : kQvNoError);
        return element;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvStringConversionFailed);
        return {};
    }
}

std::string splitStringWithString(const std::string& text, const std::string& separator, bool removeEverythingAfter,
                                  QvError* error)
{
    try {
        // Returning here also keeps splitAll from ever seeing an empty separator; the text comes
        // back unchanged with 0.
        if (separator.empty() || text.find(separator) == std::string::npos) {
            QvErrorSet(error, kQvNoError);
            return text;
        }
        const std::vector<std::string> pieces = splitAll(text, separator);
        // Without the flag: every piece after the first; with it: every piece but the last.
        const size_t first = removeEverythingAfter ? 0 : 1;
        // The separator occurs, so there are at least two pieces and size() - 1 cannot underflow:
        // "a/b/c" gives a, b, c, and with the flag indices 0 and 1 give "a/b".
        const size_t end = removeEverythingAfter ? pieces.size() - 1 : pieces.size();

        std::string joined;
        for (size_t index = first; index < end; ++index) {
            QvError pieceError = kQvNoError;
            std::string piece = stringObjectAtIndex(pieces, index, &pieceError);
            // Stops at the first empty piece, returning what was joined before it with 2029:
            // "a//b" without the flag starts at the empty piece and returns "".
            if (pieceError != kQvNoError) {
                QvErrorSet(error, pieceError);
                return joined;
            }
            // Separators go only between pieces, never before the first piece taken.
            if (index != first)
                joined += separator;
            joined += piece;
        }
        QvErrorSet(error, kQvNoError);
        return joined;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvStringBadArgument);
        return {};
    }
}

std::string removeAllBeforeFirstString(const std::string& text, const std::string& separator, QvError* error)
{
    return splitStringWithString(text, separator, false, error);
}

std::string removeAllAfterLastString(const std::string& text, const std::string& separator, QvError* error)
{
    return splitStringWithString(text, separator, true, error);
}

char* RemoveAllAfterLastString(const char* text, const char* separator, QvError* error)
{
    if (text == nullptr || separator == nullptr) {
        QvErrorSet(error, kQvStringBadArgument);
        return nullptr;
    }
    try {
        QvError splitError = kQvNoError;
        const std::string result = removeAllAfterLastString(text, separator, &splitError);
        // A malloc'ed block, so the caller frees it with free().
        char* copy = static_cast<char*>(malloc(result.size() + 1));
        if (copy == nullptr) {
            QvErrorSet(error, kQvStringBadArgument);
            return nullptr;
        }
        memcpy(copy, result.c_str(), result.size() + 1);
        // The split's own code, possibly 2029, is passed on only once the copy has succeeded.
        QvErrorSet(error, splitError);
        return copy;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvStringBadArgument);
        return nullptr;
    }
}
