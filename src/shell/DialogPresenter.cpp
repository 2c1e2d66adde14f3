// The installed dialog presenter, its default and the answers the environment may give.

#include "shell/DialogPresenter.h"

#include "foundation/QvString.h"
#include "shell/core/QvAlertTable.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

// Gives this question Accept/Reject roles instead of Yes/No.
constexpr QvAlertType kQuitWithActiveJobsType = 205;

QvDialogPresenter& Installed()
{
    // Holds the default until something is installed; a function-local static, made on first use.
    static QvDialogPresenter presenter = QvDefaultDialogPresenter;
    return presenter;
}

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

std::optional<int> QvAutoAnswerFromEnvironment()
{
    const char* value = std::getenv("MAVREL_AUTO_ANSWER");
    // Exactly one character from 1 to 3; "0", "12" or an empty value give none.
    if (value == nullptr || std::strlen(value) != 1 || value[0] < '1' || value[0] > '3')
        return std::nullopt;
    return value[0] - '0';
}

std::string QvDialogPromptWithCode(const QvDialogRequest& request)
{
    std::string text = request.fPrompt.value_or(std::string());
    // Example: prompt "Disk full", code 5 gives "Disk full (5)"; no prompt gives "(5)"; code 0
    // leaves the prompt unchanged.
    if (request.fCode != 0)
        text += (text.empty() ? "(" : " (") + std::to_string(request.fCode) + ")";
    return text;
}

int QvDefaultDialogPresenter(const QvDialogRequest& request)
{
    // Built before the environment check so the logged line and the box show the same text.
    const std::string prompt = QvDialogPromptWithCode(request);
    if (const std::optional<int> answer = QvAutoAnswerFromEnvironment()) {
        // One write per line, so lines of nested dialogs never interleave.
        const std::string line = "MAVREL_AUTO_ANSWER: dialog " + std::to_string(request.fType) + ", code " +
                                 std::to_string(request.fCode) + ", answer " + std::to_string(*answer) + ": " + prompt +
                                 "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        // The answer is returned as it is, whatever the number of buttons the type has.
        return *answer;
    }

    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Mavrel"));
    box.setText(QString::fromStdString(prompt));
    box.setIcon(QvDialogIsQuestion(request.fType) ? QMessageBox::Question : QMessageBox::Warning);
    // The buttons, Return's and the keyboard's as the dialog window has them.
    const QvAlertTexts texts = QvAlertTextsFor(request.fType, std::nullopt);
    // Whether it is a question follows the alert table's button count, not the type number.
    const bool question = texts.fButtons.size() > 1;
    QPushButton* first = box.addButton(Text(texts.fButtons.front()),
                                       question && request.fType != kQuitWithActiveJobsType ? QMessageBox::YesRole
                                                                                            : QMessageBox::AcceptRole);
    QPushButton* second = nullptr;
    if (question)
        second =
            box.addButton(Text(texts.fButtons[1]),
                          request.fType == kQuitWithActiveJobsType ? QMessageBox::RejectRole : QMessageBox::NoRole);
    // A Return or keyboard choice of 2 falls back to the first button when there is only one.
    box.setDefaultButton(texts.fReturnKeyButton == 2 && second != nullptr ? second : first);
    (texts.fKeyboardButton == 2 && second != nullptr ? second : first)->setFocus(Qt::ActiveWindowFocusReason);
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked != nullptr && clicked == first)
        return 1;
    if (clicked != nullptr && clicked == second)
        return 2;
    // Reached when the box closed with neither of the two buttons clicked.
    return 0;
}

QvDialogPresenter QvDialogPresenterInstall(QvDialogPresenter presenter)
{
    if (!presenter)
        presenter = QvDefaultDialogPresenter;
    // The replaced presenter is handed back so the caller can reinstall it afterwards.
    return std::exchange(Installed(), std::move(presenter));
}

int QvPresentDialog(const QvDialogRequest& request)
{
    // Copied: a presenter may install another while its dialog runs.
    const QvDialogPresenter presenter = Installed();
    return presenter(request);
}
