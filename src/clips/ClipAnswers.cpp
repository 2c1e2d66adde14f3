// A clip's duration from frames and rate, and the texts the clip operations hand out.

#include "clips/ClipAnswers.h"

#include <cstdlib>
#include <cstring>

QvError QvClipDuration(uint64_t frames, QvError framesCode, double rate, QvError rateCode, double* seconds)
{
    *seconds =
        framesCode == kQvNoError && rateCode == kQvNoError && rate > 0.0 ? static_cast<double>(frames) / rate : 0.0;
    return framesCode != kQvNoError ? framesCode : rateCode;
}

char* QvClipCopyText(std::string_view text, QvError code, QvError* error)
{
    // As the clip formats have always answered when memory runs out.
    constexpr QvError kNoTextMemory = 230;
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return nullptr;
    }
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
    }
    QvErrorSet(error, copy != nullptr ? kQvNoError : kNoTextMemory);
    return copy;
}
