#pragma once
// A form page describes its form as a table of stacks and loads all of them from one packet.

#include "foundation/QvError.h"
#include "platform/QvPlistValue.h"

#include <optional>
#include <string>
#include <vector>

class InfoStack;

struct StackLoaderEntry
{
    InfoStack* stack = nullptr;
    std::string frameType;    // the packet key of the frame the stack shows
    std::string infoItemID;   // the row identifier
    std::string templateName; // the row template in the registry
};

class StackLoader
{
public:
    virtual ~StackLoader() = default;
    // The page's stack table; none when the page has none.
    virtual const std::optional<std::vector<StackLoaderEntry>>& infoStackArray() const = 0;

    // Sets up the stacks in table order; the first failure stops the loop (the earlier stacks stay
    // loaded). 2038 without a table, 2039 for an entry without its stack, 2040 / 2016 for an empty
    // frame type / identifier, 2001 when the packet lacks a frame.
    [[nodiscard]] QvError loadInfoStacks(const QvPlistValue& packet, bool readOnly);
};
