#pragma once
// A page for the form tests: a column of stacks over frames the test gives, the page as every
// stack's delegate (with switches for the answers a test needs), the dialog presenter, the file
// panel and the bridge replaced by recording doubles, and the mount table pinned.

#include "platform/MountTable.h"
#include "platform/QvPlistValue.h"
#include "support/ScriptedInterface.h"
#include "support/TestSupport.h"
#include "support/qt/MountTables.h"
#include "support/qt/RecordingFilePanel.h"
#include "support/qt/RecordingMenuPresenter.h"
#include "support/qt/RecordingPresenter.h"
#include "ui/toolkit/forms/InfoStack.h"
#include "ui/toolkit/forms/InfoStackDelegate.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QVBoxLayout;
class InfoItem;
class InfoSet;

namespace mavrel::test {

// A payload dictionary: "Key", "DataType", "Data" (when given), then the extra pairs in order.
QvPlistValue Payload(const std::string& key, int64_t dataType, const QvPlistValue& data,
                     const std::vector<std::pair<std::string, QvPlistValue>>& extra = {});
QvPlistValue Text(const std::string& text);
QvPlistValue Integer(int64_t value);
QvPlistValue Boolean(bool value);
QvPlistValue Strings(const std::vector<std::string>& texts);
QvPlistValue Array(const std::vector<QvPlistValue>& values);

class FormPage : public QWidget, public InfoStackDelegate
{
public:
    FormPage();
    ~FormPage() override;

    // A stack over the frame, set up with the test's row template; null (and the code) on failure.
    InfoStack* addStack(const std::string& frameType, const QvPlistValue& payloads, bool readOnly = false,
                        QvError* error = nullptr);
    // The row of a stack by index; a path row out of view gets its widget now.
    static InfoItem* row(InfoStack* stack, int index);

    // ---- Delegate ----
    bool modifiedFileSystemTypeStack(const std::string& frameKey) override;
    std::optional<QvError> changesOccurredFor(const std::string& frameKey) override;
    std::optional<std::vector<QUrl>> filterOffload(const std::vector<QUrl>& urls, const std::string& frameKey,
                                                   QvError* error) override;
    std::optional<bool> canInfoItemBeEnabled(InfoStack* stack, InfoSet* set, InfoItem* item, QvError* error) override;
    QWidget* stackDelegateView() override { return this; }

    // Rows whose "Key" is refused by the enabling rule.
    std::vector<std::string> fRefusedKeys;
    // Hidden items and symbolic links are filtered out, as the job page does.
    bool fFiltersOffload = false;
    std::vector<std::string> fModifiedFrames;
    int fChanges = 0;

    QVBoxLayout* fColumn = nullptr;
    ScriptedInterface fBridge;
    RecordingPresenter fPresenter;
    RecordingFilePanel fPanel;
    RecordingMenuPresenter fMenus;
};

// A right click at a point of the set (its own coordinates); the table's menu for it (none outside
// the rows).
QMenu* RightClick(InfoSet* set, const QPoint& point);

} // namespace mavrel::test
