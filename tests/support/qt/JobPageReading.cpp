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
    return QTextDocumentFragment::fromHtml(label->text()).toPlainText().toStdString();
}

std::vector<std::string> ChangeableControls(JobVC* page)
{
    std::vector<std::string> found;
    for (InfoStack* stack :
         {page->fJobInfoStack, page->fChecksumsAndReportsStack, page->fSourcesStack, page->fDestinationStack}) {
        if (stack->fAddButton->isVisible())
            found.push_back(stack->objectName().toStdString() + "/add");
        for (int index = 0; index < stack->fInfoSet->numberOfRows(); ++index) {
            InfoItem* item = stack->fInfoSet->madeRowView(index);
            const std::string key = item->fRawName.value_or("?");
            auto note = [&](QWidget* control, const char* name) {
                if (control != nullptr && control->isVisible() && control->isEnabled())
                    found.push_back(key + "/" + name);
            };
            if (item->fInputText != nullptr && item->fInputText->isVisible() && !item->fInputText->isReadOnly())
                note(item->fInputText, "text");
            note(item->fSwitch, "switch");
            note(item->fChoices, "choices");
            note(item->fChoicesArrow, "arrow");
            note(item->fButton, "button");
        }
    }
    return found;
}

} // namespace mavrel::test
