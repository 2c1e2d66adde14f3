#pragma once
// The framework's dialog as the program's own code uses it: accessors of its texts, level and
// buttons, and the badge by image name.

#include "foundation/QvError.h"
#include "shell/ShellErrors.h"
#include "shell/framework/ZEL_DialogWindowController.h"

class ZELDialagWindowWrapper : public ZEL_DialogWindowController
{
    Q_OBJECT
public:
    explicit ZELDialagWindowWrapper(QWidget* parent = nullptr) : ZEL_DialogWindowController(parent) {}

    int32_t alertLevel() const { return fAlertLevel; }
    void setAlertLevel(int32_t level) { fAlertLevel = level; }
    const std::optional<QString>& titleString() const { return fTitleStringPtr; }
    void setTitleString(const std::optional<QString>& text) { fTitleStringPtr = text; }
    const std::optional<QString>& promptString() const { return fPromptStringPtr; }
    void setPromptString(const std::optional<QString>& text) { fPromptStringPtr = text; }
    const std::optional<QString>& firstButtonString() const { return fFirstButtonStringPtr; }
    void setFirstButtonString(const std::optional<QString>& text) { fFirstButtonStringPtr = text; }
    const std::optional<QString>& secondButtonString() const { return fSecondButtonStringPtr; }
    void setSecondButtonString(const std::optional<QString>& text) { fSecondButtonStringPtr = text; }
    QvWrappingLabel* titlePtr() const { return fTitlePtr; }
    QvWrappingLabel* promptPtr() const { return fPromptPtr; }
    QPushButton* firstButtonPtr() const { return fFirstButtonPtr; }
    QPushButton* secondButtonPtr() const { return fSecondButtonPtr; }

    // 0 when the image exists and is on the badge; 2082 when no image has the name (badge kept).
    [[nodiscard]] QvError setWindowBadgeImageWithName(const QString& name);
};
