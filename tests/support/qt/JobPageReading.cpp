// What a user reads off a job page: plain label texts and the controls still changeable.

#include "support/qt/JobPageReading.h"

#include "ui/mainpane/JobVC.h"
#include "ui/toolkit/QvPopUpButton.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QToolButton>

namespace mavrel::test {

std::string PlainText(const QLabel* label)
{
    // The text is parsed as HTML and turned back into plain text, so "<b>Done</b>" reads "Done"
    // and entities come out decoded.
    return QTextDocumentFragment::fromHtml(label->text()).toPlainText().toStdString();
}

std::vector<std::string> ChangeableControls(JobVC* page)
{
    std::vector<std::string> found;
    // The four stacks are read in this fixed order, then their rows in order, so the result's
    // order is the same on every run.
    for (InfoStack* stack : {FormStackOf(page, "kJobFrameType"), FormStackOf(page, "kChecksumsAndReportsFrameType"),
                             FormStackOf(page, "kSourcesFrameType"), FormStackOf(page, "kDestinationFrameType")}) {
        // QWidget::isVisible is true only when the widget and all its ancestors are shown, so a
        // page that is not on screen reports no controls at all.
        if (stack->addButton()->isVisible())
            found.push_back(stack->objectName().toStdString() + "/add");
        for (int index = 0; index < stack->infoSet()->numberOfRows(); ++index) {
            InfoItem* item = stack->infoSet()->madeRowView(index);
            // A row without a raw name is keyed "?".
            const std::string key = item->rawName().value_or("?");
            auto note = [&](QWidget* control, const char* name) {
                if (control != nullptr && control->isVisible() && control->isEnabled())
                    found.push_back(key + "/" + name);
            };
            // A text field counts only when it can be typed into: a read-only one is left out even
            // when it is visible and enabled.
            if (item->inputText() != nullptr && item->inputText()->isVisible() && !item->inputText()->isReadOnly())
                note(item->inputText(), "text");
            note(item->switchControl(), "switch");
            note(item->choices(), "choices");
            // The arrow and the button are found by their object names inside the row, and like
            // the others count only when visible and enabled.
            note(item->findChild<QToolButton*>(kInfoItemChoicesArrowID), "arrow");
            note(item->findChild<QPushButton*>(kInfoItemButtonID), "button");
        }
    }
    return found;
}

} // namespace mavrel::test
