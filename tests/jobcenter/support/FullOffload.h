#pragma once
// The whole-job scenario every place of a card is tried with: a generated card offloaded to two
// destinations through the job center, then checked end to end (trace, log, notification, copies,
// counts and sizes, checksums against the reference tools, the archive's property lists, reports
// and the rule that nothing claims verified that was not). Gives the problems found ("" when none).

#include "support/CardGenerator.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mavrel::test {

struct FullOffloadCase
{
    std::string cardParent;                // the card is made at <cardParent>/CARD
    std::vector<std::string> destinations; // existing folders
    int32_t checksum = 0;
    bool fullSizeTable = false;
    bool sourceIntegrity = true;
};

std::string FullOffloadProblems(const FullOffloadCase& offload);

// Whether `part` appears in order within `whole` (each element found after the previous one).
bool InOrder(const std::vector<std::string>& whole, const std::vector<std::string>& part, std::string* missing);

} // namespace mavrel::test
