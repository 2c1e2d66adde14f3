#pragma once
// The settings page: the three frames of the settings packet as three form stacks, saved whole
// after every single edit (there is no save button). The only value checked is the number of
// archived jobs kept. Shown in the sidebar's pop-over ("Settings") or as a page of the main pane
// ("SettingsPage"); each showing reads the settings afresh. After a save it posts
// kSettingsDataChanged, on which the job page reviews its sources.
//
// A save the back end refuses is shown (the standard alert with its code) and nothing is posted;
// the form keeps the user's edit, so the next edit tries again. The page keeps no file itself:
// reading and writing go through the bridge. Main thread.

#include "foundation/QvError.h"
#include "platform/QvPlistValue.h"
#include "ui/toolkit/QvViewController.h"
#include "ui/toolkit/forms/InfoStackDelegate.h"
#include "ui/toolkit/forms/StackLoader.h"

#include <optional>
#include <string>
#include <vector>

class InfoStack;
class InterfaceRequests;

// The alert of a maximum number of archives that is missing, negative or no whole number.
constexpr int kQvAlertTypeMaxArchiveNotNumeric = 4;

class SettingsVC : public QvStackViewController, public StackLoader, public InfoStackDelegate
{
public:
    // The main pane's page and the pop-over's page (registry identifiers).
    static constexpr const char* fStoryBoardID = "SettingsPage";
    static constexpr const char* kNibName = "Settings";
    // The row template of every settings row and its identifier.
    static constexpr const char* kRowNibName = "SettingsInfoItem";
    static constexpr const char* kRowID = "SettingsInfoItemID";
    // Widths in points: the page's, and under Spanish the page's and each row's name.
    static constexpr int kPageWidth = 460;
    static constexpr int kSpanishPageWidth = 560;
    static constexpr int kSpanishNameWidth = 400;

    explicit SettingsVC(QWidget* parent = nullptr);
    ~SettingsVC() override;

    // True from the end of a showing (also a failed one) until the page disappears; the sidebar
    // draws its settings button from it. One flag for both roads, kept in the shell's state record.
    static bool& fLive();

    // Reads the settings and fills the stacks; a failure leaves the page as far as it got and
    // still marks it live.
    void viewWillAppear() override;
    // Stops listening and unlinks the stacks from the page.
    void viewWillDisappear() override;
    // 2000 without the root view; under Spanish the page becomes 560 wide.
    [[nodiscard]] QvError checkUIProperties() override;
    [[nodiscard]] QvError setHeader();
    [[nodiscard]] QvError setColor() override;

    // Gathers all three stacks and saves them in one write (after every edit).
    void gatherData();
    // True when a "kMaxArchiveKey" payload holds a whole number of 0 or more; otherwise shows
    // alert 4 (no code) and answers false once it is closed. From any thread.
    bool checkMaxArchiveValue(const QvPlistValue& payloads);

    // ---- Stacks ----
    const std::optional<std::vector<StackLoaderEntry>>& infoStackArray() const override { return fStackTable; }
    std::optional<QvError> changesOccurredFor(const std::string& frameKey) override;
    std::optional<bool> canInfoItemBeEnabled(InfoStack* stack, InfoSet* set, InfoItem* item, QvError* error) override;

    // The back end's requests: the delegate's (its stand-in in tests) unless one is given here.
    InterfaceRequests* requests() const;

private:
    // Each stack's table knows its stack and the stack this page, or neither.
    void linkStacks(bool linked);
    void post(const char* name) const;

    InterfaceRequests* fRequests = nullptr;
    InfoStack* fFileTransferStack = nullptr;
    InfoStack* fErrorAvoidanceStack = nullptr;
    InfoStack* fNotificationsStack = nullptr;
    // The page's width (the points the page is laid out to).
    int fSettingsViewWidthConstraint = kPageWidth;

    std::optional<std::vector<StackLoaderEntry>> fStackTable;
};
