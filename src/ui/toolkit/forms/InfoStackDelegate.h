#pragma once
// What a page may answer for its form sections. Every method is optional: the default answers
// "not implemented" (none), and the sections skip it.

#include "foundation/QvError.h"

#include <QUrl>

#include <optional>
#include <string>
#include <vector>

class InfoItem;
class InfoSet;
class InfoStack;
class QWidget;

class InfoStackDelegate
{
public:
    virtual ~InfoStackDelegate() = default;

    // Rows of a path frame were added or removed. False when not implemented.
    virtual bool modifiedFileSystemTypeStack(const std::string& frameKey)
    {
        (void)frameKey;
        return false;
    }
    // A row was edited.
    virtual std::optional<QvError> changesOccurredFor(const std::string& frameKey)
    {
        (void)frameKey;
        return std::nullopt;
    }
    // Text typed into a row's field: at each keystroke (`finished` false), and when the field is left
    // or its text confirmed (`finished` true). When not implemented a keystroke is a change as any.
    virtual std::optional<QvError> textEditedFor(const std::string& frameKey, bool finished)
    {
        (void)frameKey;
        (void)finished;
        return std::nullopt;
    }
    // True makes every row re-check its enabling after a change.
    virtual std::optional<bool> reloadInfoSetWhenChangesOccurFor(const std::string& frameKey)
    {
        (void)frameKey;
        return std::nullopt;
    }
    // Paths chosen or dropped, before they are added; may drop some and set an error.
    virtual std::optional<std::vector<QUrl>> filterOffload(const std::vector<QUrl>& urls, const std::string& frameKey,
                                                           QvError* error)
    {
        (void)urls;
        (void)frameKey;
        (void)error;
        return std::nullopt;
    }
    virtual std::optional<int> infoItemHeightFor(const std::string& frameKey, int row)
    {
        (void)frameKey;
        (void)row;
        return std::nullopt;
    }
    virtual std::optional<bool> canInfoItemBeEnabled(InfoStack* stack, InfoSet* set, InfoItem* item, QvError* error)
    {
        (void)stack;
        (void)set;
        (void)item;
        (void)error;
        return std::nullopt;
    }
    // After every row ran its enabling check. False when not implemented.
    virtual bool canInfoItemBeEnabledDidFinish() { return false; }
    // The page's widget, where a row places its suggestion list; none when the page has none.
    virtual QWidget* stackDelegateView() { return nullptr; }
};
