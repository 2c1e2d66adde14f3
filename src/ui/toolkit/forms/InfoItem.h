#pragma once
// One row of a form: the payload's name and exactly one kind of control, chosen by the payload's
// "DataType" (text, tethered text, stepper, switch, choices, path, switch with a folder, red path,
// tag text). What the user changes goes into the row's own copy of the payload under "Data" at
// once, and the row tells its stack. A row template says which controls a row has; every step
// touches only the controls present. Main thread only.

#include "foundation/QvError.h"
#include "foundation/QvPathNames.h"
#include "platform/QvPlistValue.h"
#include "ui/toolkit/forms/InfoItemButton.h"
#include "ui/toolkit/tagtext/QvTagTextView.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

class FSPopOverHost;
class InfoItemStepper;
class InfoSet;
class InfoStack;
class QAbstractButton;
class QvPopUpButton;
class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;

// Accessibility identifiers (object names) of the row's controls.
inline constexpr const char* kInfoItemNameID = "kInfoItemNameID";
inline constexpr const char* kInfoItemSwitchID = "kInfoItemSwitchID";
inline constexpr const char* kInfoItemChoicesID = "kInfoItemChoicesID";
inline constexpr const char* kInfoItemTokenFieldID = "kInfoItemTokenFieldID";
inline constexpr const char* kInfoItemInputTextID = "kInfoItemInputTextID";
inline constexpr const char* kInfoItemImageID = "kInfoItemImageID";
inline constexpr const char* kInfoItemStepperID = "kInfoItemStepperID";
inline constexpr const char* kInfoItemStepperInputID = "kInfoItemStepperInputID";
inline constexpr const char* kInfoItemFSDisplayPathID = "kInfoItemFSDisplayPathID";
inline constexpr const char* kInfoItemButtonID = "kInfoItemButtonID";
inline constexpr const char* kInfoItemChoicesArrowID = "kInfoItemChoicesArrowID";

// Which optional controls a row template has.
struct InfoItemControls
{
    bool name = false;
    bool inputText = false;
    bool switchControl = false;
    bool choices = false;
    bool image = false;
    bool stepper = false;
    bool fsDisplayPath = false;
    bool button = false;
    bool tagText = false;
    bool bottomLine = false;
    static InfoItemControls all();
};

class InfoItem : public QWidget, public QvTagTextViewDelegate
{
public:
    static constexpr const char* kTetheredIDKey = "TetheredID";
    static constexpr const char* kUUIDKey = "kUUIDKey";

    // What setup() reads of a payload, as far as it got: its UUID, its "Key", its DataType.
    struct PayloadFacts
    {
        std::optional<QUuid> uuid;
        const std::string* key = nullptr; // the payload's own text
        std::optional<uint32_t> dataType;
    };
    // Reads a payload as setup() does, with or without a row: 2045 for no dictionary, 2033 without a
    // UUID, 2022 without a text "Key", 2010 without a DataType; 0 when all three are read.
    [[nodiscard]] static QvError readPayload(const QvPlistValue& payload, PayloadFacts* facts);
    // The path a path row shows and its name (each when asked for): 2027 without a text "Data", 2029
    // when it names nothing.
    [[nodiscard]] static QvError readPath(const QvPlistValue& payload, std::string* path = nullptr,
                                          std::string* name = nullptr);

    explicit InfoItem(const InfoItemControls& controls, QWidget* parent = nullptr);
    ~InfoItem() override;

    // ---- Rows ----
    [[nodiscard]] QvError setup();
    [[nodiscard]] QvError load();
    [[nodiscard]] QvError checkIfEnabled();
    [[nodiscard]] QvError setColor();
    [[nodiscard]] QvError setName();
    void setState(bool on);
    void handleSwitchStateChange();
    void updatePayloadWithCurrentSwitchState();

    // ---- Choices, text and stepper ----
    [[nodiscard]] QvError loadChoices();
    void updatePayloadWithCurrentChosenItem();
    [[nodiscard]] QvError handleChoiceChange();
    void handleArrowClick();
    [[nodiscard]] QvError loadTextValue();
    void saveInputTextValue();
    [[nodiscard]] QvError setPlaceholderString(const std::optional<QString>& text);
    [[nodiscard]] QvError loadStepper();
    [[nodiscard]] QvError readIntStepperText();
    // A press of the stepper's arrows (+1 or -1).
    [[nodiscard]] QvError handleStepperPress(int step);

    // ---- Paths and switches ----
    [[nodiscard]] QvError loadFileSystemRepresentation();
    [[nodiscard]] QvError loadFileSystemImage();
    [[nodiscard]] QvError loadSwitch();
    [[nodiscard]] QvError loadDescriptiveFileSystem();
    [[nodiscard]] QvError handleButtonPress();
    [[nodiscard]] QvError handleShowMountedVolumeDetails();

    // ---- Tag text ----
    [[nodiscard]] QvError loadTagTextField();
    [[nodiscard]] QvError setData();
    void tagTextDidChange(QvTagTextView* view) override;
    std::optional<QString> valueAt(int row, const QString& filter) override;
    int numberOfChoices(const QString& filter) override;
    void position(QvTagTextView* view) override;

    // The payload's "Data" as a path (the full-path tool tip's text); none for other rows.
    std::optional<std::string> shownPath() const;
    InfoStack* stack() const;
    bool isInReadOnlySet() const;

    // ---- What the row holds ----
    void setInfoSet(InfoSet* set);
    const std::optional<QUuid>& uuid() const { return fUUID; }
    const std::optional<uint32_t>& dataType() const { return fDataType; }
    const std::optional<std::string>& rawName() const { return fRawName; }
    const std::optional<std::string>& tetheredID() const { return fTetheredID; } // tests read this
    QvFileSystemType fileSystemType() const { return fFileSystemType; }
    // The row's own copy of its payload.
    const QvPlistValue& payload() const { return fPayload; }
    void setPayload(const QvPlistValue& payload) { fPayload = payload; }
    QLabel* nameLabel() const { return fName; }
    QLineEdit* inputText() const { return fInputText; }
    QAbstractButton* switchControl() const { return fSwitch; }
    QvPopUpButton* choices() const { return fChoices; }
    // Shown under every row but the last one shown.
    void setBottomLineVisible(bool visible);
    // The volume-details pop-over the row offers, if any.
    QWidget* volumeDetailsPopOver() const { return fFSPopOver.data(); } // tests read this

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // A path row with the focus: its keys go to its table, and it shows the focus mark.
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    // Tab and Shift+Tab on a path row go to the neighbouring row, also one scrolled out of view
    // (which has no widget until then); past the first or last row the focus leaves the list.
    bool focusNextPrevChild(bool next) override;

private:
    QPointer<InfoSet> fInfoSetRef;
    std::optional<QUuid> fUUID;
    std::optional<uint32_t> fDataType;
    std::optional<std::string> fTetheredID;
    QvPlistValue fPayload; // the row's own copy: edits replace its "Data"
    QvFileSystemType fFileSystemType = -1;
    std::optional<std::string> fRawName;
    // The volume path announced to the back end by the last load, if any.
    std::optional<std::string> fAnnouncedVolume;

    QLabel* fName = nullptr;
    QLineEdit* fInputText = nullptr;
    QAbstractButton* fSwitch = nullptr;
    QvPopUpButton* fChoices = nullptr;
    QToolButton* fChoicesArrow = nullptr;
    QLabel* fImage = nullptr;
    QLineEdit* fIntStepperInputText = nullptr;
    InfoItemStepper* fIntStepper = nullptr;
    QLabel* fFSDisplayPath = nullptr;
    InfoItemButton* fButton = nullptr;
    QvTagTextView* fTagTextField = nullptr;
    QFrame* fHorizontalBottomLine = nullptr;
    // The volume-details pop-over of a volume row in a set that offers it.
    QPointer<QWidget> fFSPopOver;

    // Makes the row's layout, once: when the row first gets its size or is shown.
    void layOutControls();
    void initProperties();
    [[nodiscard]] QvError notifyStack();
    // The row's tool tip: the translation of a non-empty "Description"; 2098 without one.
    [[nodiscard]] QvError setToolTipFromDescription();
    std::string localised(const std::string& key) const;
    QStringList tagList() const;
};

// The stepper of a number row: an up and a down arrow over a value.
class InfoItemStepper : public QWidget
{
public:
    explicit InfoItemStepper(QWidget* parent = nullptr);
    int value() const { return fValue; }
    void setValue(int value) { fValue = value; }
    int minimum() const { return fMinimum; }
    int maximum() const { return fMaximum; }
    void setRange(int minimum, int maximum)
    {
        fMinimum = minimum;
        fMaximum = maximum;
    }
    // Called with the step (+1 or -1) of a press.
    void setOnPress(std::function<void(int step)> onPress) { fOnPress = std::move(onPress); }

private:
    int fMinimum = 0;
    int fMaximum = 25;
    QToolButton* fUp = nullptr;
    QToolButton* fDown = nullptr;
    std::function<void(int step)> fOnPress;
    int fValue = 0;
};
