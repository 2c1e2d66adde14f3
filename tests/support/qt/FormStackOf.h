#pragma once
// Finds a page's form stack in tests by the frame type it shows: a stack carries its outlet's name
// until the page loads it, and the frame type's name from then on.

#include "ui/toolkit/forms/InfoStack.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstring>

// The stack, or null when the page has none of that type (a page not loaded). A stack's list
// carries the stack's name too, and InfoStack is unknown to the meta-object system, so every
// child of the name is tried as a stack.
inline InfoStack* FormStackOf(const QObject* page, const char* frameType)
{
    static constexpr const char* kOutlets[][2] = {
        {"kFileTransfersFrameType", "fFileTransferStack"},
        {"kErrorAvoidanceFrameType", "fErrorAvoidanceStack"},
        {"kNotificationsFrameType", "fNotificationsStack"},
        {"kPresetInfoFrameType", "fPresetInformationStack"},
        {"kPresetDestinationFrameType", "fPresetDestinationStack"},
    };
    QStringList names{QString::fromLatin1(frameType)};
    for (const auto& [type, outlet] : kOutlets)
        if (std::strcmp(type, frameType) == 0)
            names.append(QString::fromLatin1(outlet));
    for (const QString& name : names)
        for (QWidget* found : page->findChildren<QWidget*>(name))
            if (auto* stack = dynamic_cast<InfoStack*>(found))
                return stack;
    return nullptr;
}
