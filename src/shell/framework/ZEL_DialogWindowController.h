#pragma once
// The framework's general dialog: a badge, a bold title, a wrapping prompt, an optional time stamp
// and "more info" link, up to three buttons in one row (the first rightmost, the second to its
// left, the third at the left), a help button and a "don't show again" check box. Elements without
// a text are hidden and take no space. A title wider than the design width widens the window, a
// shorter one never narrows it; the window is never wider than two thirds of its screen.
//
// The texts are set before the window loads; it loads (lays itself out) when first shown. Return
// presses the button numbered fReturnKeyButton, and the dialog opens with the keyboard on the button
// numbered fKeyboardButton (so Space presses that one); Escape, Ctrl+Period and the window's close button
// run cancelOperation. The result (1, 2, 3, or 0 for none) ends the dialog: QDialog's result and
// `finished`, or exec()'s answer. Dialogs never store a position.

#include "shell/framework/ZEL_WindowController.h"

#include <QString>

#include <cstdint>
#include <optional>

class ClickableTextField;
class QCheckBox;
class QLabel;
class QPushButton;
class QvWrappingLabel;

class ZEL_DialogWindowController : public ZEL_WindowController
{
    Q_OBJECT
public:
    // The width the dialog is designed for; wider titles widen it.
    static constexpr int kDesignWidth = 420;

    explicit ZEL_DialogWindowController(QWidget* parent = nullptr);

    // Lays the window out from the texts (once): badge, buttons, texts, check box; then
    // windowDidLoad. Showing the window loads it.
    void loadWindow();
    bool isWindowLoaded() const { return fWindowLoaded; }

    void setVisible(bool visible) override;
    QAbstractButton* returnCancelButton() const override;
    void cancelOperation() override;
    // The action of the three buttons; null (no cancel button) gives 0.
    void handleButtonClicked(QAbstractButton* sender);
    void helpButtonClicked();
    void suppressDialog();

    // The time stamp, the "more info" link's text and address, and the key of the "don't show
    // again" check box; an element without its text stays hidden. Set before the window loads.
    void setOptionalTexts(const std::optional<QString>& timeStamp, const std::optional<QString>& moreInfo,
                          const std::optional<QString>& moreInfoURL,
                          const std::optional<QString>& suppressDialogKey); // tests call this

protected:
    // Hooks: the layout ran (the subclass colours and decorates the window); a button ended the
    // dialog; the quit result came.
    virtual void windowDidLoad() {}
    virtual void handleDialogButtonAction(int32_t) {}
    virtual void handleQuit() {}
    // The help button stays hidden while this answers yes.
    virtual bool runningPrelogin() const { return false; }

    void closeEvent(QCloseEvent* event) override;

    // What the wrapper's accessors and the program's dialog reach.
    QvWrappingLabel* fTitlePtr = nullptr;
    QvWrappingLabel* fPromptPtr = nullptr;
    QLabel* fWindowBadgePtr = nullptr;
    QPushButton* fFirstButtonPtr = nullptr;
    QPushButton* fSecondButtonPtr = nullptr;
    // The view behind the window's contents.
    QWidget* fContentView = nullptr;

    int32_t fAlertLevel = 0; // 0 information, 1 caution, 2 stop
    std::optional<QString> fTitleStringPtr;
    std::optional<QString> fPromptStringPtr;
    std::optional<QString> fFirstButtonStringPtr;
    std::optional<QString> fSecondButtonStringPtr;
    int32_t fReturnKeyButton = 1;
    int32_t fKeyboardButton = 1;

private:
    void awakeFromNib();
    void setWindowBadge();
    void setButtonTitles();
    void setTitleAndPromptStrings();
    void setSuppressDialogText();
    void limitToScreen();
    QPushButton* buttonNumbered(int number) const;

    QLabel* fTimeStampPtr = nullptr;
    ClickableTextField* fMoreInfoLinkPtr = nullptr;
    QPushButton* fThirdButtonPtr = nullptr;
    QPushButton* fHelpButtonPtr = nullptr;
    QCheckBox* fDontDisplayWarningAgainButtonPtr = nullptr;

    std::optional<QString> fTimeStampStringPtr;
    std::optional<QString> fMoreInfoStringPtr;
    std::optional<QString> fMoreInfoURL_StringPtr;
    std::optional<QString> fThirdButtonStringPtr;
    std::optional<QString> fSuppressDialogKeyPtr;
    int32_t fCommandPeriodKeyButton = 0;
    bool fQuitResultValid = false;
    int32_t fQuitResult = 0;
    uint32_t fHelpHint = 0;

    bool fWindowLoaded = false;
    bool fEnding = false;
};
