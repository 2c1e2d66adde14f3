#pragma once
// The preset editor: creates a destination preset (new mode, pre-filled from the job being
// composed) or edits one (edit mode): its name and offload-folder pattern, and its destination
// folders, as two form stacks in a pop-over. Its trash and check buttons go through the
// application delegate, which posts kPresetTrashAction and kPrepareNewPresetData while the editor
// is live; the page acts on those.
//
// Saving an edited preset sends the activation the preset has at that moment, read again from the
// back end just before the save: the list may have switched presets while the editor was open,
// and the editor never changes which preset is active. A preset deleted meanwhile is reported
// (the standard alert with the back end's code) and nothing is saved. After the editor deleted its
// preset, the preset list closes the editor's pop-over, so nothing can be saved to a preset that
// is gone.
//
// PresetVC.cpp: showing, header, saving, trash. PresetVCPrefill.cpp: the new preset's destinations
// and name from the job page or the task page. Main thread.

#include "foundation/QvError.h"
#include "platform/QvPlistValue.h"
#include "ui/toolkit/QvViewController.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/InfoStackDelegate.h"
#include "ui/toolkit/forms/StackLoader.h"

#include <optional>
#include <string>
#include <vector>

class InfoStack;
class InterfaceRequests;
class QToolButton;

// Alerts of the editor's checks.
constexpr int kQvAlertTypeNoPresetName = 15;
constexpr int kQvAlertTypeNoOffloadFolderName = 16;
constexpr int kQvAlertTypeNoPresetDestination = 17;
constexpr int kQvAlertTypeDeletePreset = 202;

class PresetVC : public QvStackViewController, public StackLoader, public InfoStackDelegate
{
public:
    enum class Mode
    {
        kAdd = 0,
        kShow = 1,
    };

    static constexpr const char* kNibName = "PresetVC";
    // Row templates of the two stacks and their identifiers.
    static constexpr const char* kPresetInfoItemNibName = "PresetInfoItem";
    static constexpr const char* kPresetInfoItemID = "PresetInfoItemID";
    static constexpr const char* kPresetDestinationItemNibName = "PresetDestinationItem";
    static constexpr const char* kPresetDestinationItemID = "PresetDestinationItemID";
    static constexpr int kPageWidth = 480;

    // New mode.
    explicit PresetVC(QWidget* parent = nullptr);
    // Edit mode for the preset with the UUID.
    PresetVC(const std::string& uuidString, QWidget* parent);
    ~PresetVC() override;

    // Any editor live now.
    static bool anyLive();
    bool isLive() const { return fLive; } // tests read this

    void viewWillAppear() override;
    void viewWillDisappear() override;
    // The name's field: a pop-over opened by keyboard puts the cursor there.
    QWidget* firstKeyboardStop() override;
    // 2000 without the root view or the destination stack.
    [[nodiscard]] QvError checkUIProperties() override;
    [[nodiscard]] QvError setHeader();
    [[nodiscard]] QvError setColor() override;

    void handleActionOneButton();
    void handleActionTwoButton();
    // The check (on a kPrepareNewPresetData naming this editor, while it is live): checks and saves.
    void gatherData();
    bool checkForPresetName(const QvPlistValue& payloads);
    bool checkForOffloadFolder(const QvPlistValue& payloads);
    // The trash (on a kPresetTrashAction naming this editor, while it is live): a new preset starts
    // again; an edited one is deleted after question 202.
    void executeTrashAction();

    // ---- New-mode pre-fill (PresetVCPrefill.cpp) ----
    [[nodiscard]] QvError loadNonPresetPathsFromDestinationStack();
    [[nodiscard]] QvError loadJobIDFromJobInfoStack();

    // ---- Stacks ----
    const std::optional<std::vector<StackLoaderEntry>>& infoStackArray() const override { return fStackTable; }
    // The offload-folder field shows its suggestion list over the page.
    QWidget* stackDelegateView() override { return this; }

    // The back end's requests: the delegate's (its stand-in in tests) unless one is given here.
    InterfaceRequests* requests() const;

protected:
    // Tab, Shift+Tab and the offload-folder field's Ctrl+Tab go through the page as it is drawn:
    // the name, the offload folder, the destinations, then the header's buttons. The rows are made
    // after the header, so the window's order is put right when the page shows and at every Tab.
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void orderTabChain();
    void build();
    // The opening steps; the first code.
    [[nodiscard]] QvError open();
    // A disappearing followed by an appearing of the same page (the packet is read again).
    void reload();
    void linkStacks(bool linked);
    void setLive(bool live);
    // True when the notice names this editor and the editor is live: the notices of the check and
    // trash are answered only by the editor whose button was pressed.
    bool isAskedBy(const QvNotification& notification) const;
    // Edit mode: the activation frame the stored preset has now; none with the code (220 for a
    // preset deleted meanwhile).
    std::optional<QvPlistValue> storedActivationFrame(QvError* error);
    // The standard alert with the code.
    static void alertError(QvError error);

    // This editor: true from the end of a showing (also a failed one) until it disappears, and
    // entered under its own identity in the shell's state record, where the delegate's check and
    // trash read whether any editor is live. Another editor's disappearing never ends this one's.
    bool fLive = false;
    InterfaceRequests* fRequests = nullptr;
    Mode fViewMode = Mode::kAdd;
    std::optional<std::string> fUUIDString;
    InfoStack* fPresetInformationStack = nullptr;
    InfoStack* fPresetDestinationStack = nullptr;

    std::optional<std::vector<StackLoaderEntry>> fStackTable;
};
