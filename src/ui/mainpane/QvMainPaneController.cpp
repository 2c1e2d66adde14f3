// The base of the main pane's pages: the shared header, title and buttons.

#include "ui/mainpane/QvMainPaneController.h"

#include "foundation/QvString.h"
#include "shell/ShellDeclarations.h"
#include "shell/style/FontStyle.h"
#include "ui/mainpane/QvHeaderButton.h"
#include "ui/toolkit/QvLocalised.h"
#include "ui/toolkit/QvView.h"
#include "ui/toolkit/UiErrors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The key's text on the button; 2098 (and the button left as it was) without a translation.
[[nodiscard]] QvError SetLocalisedTitle(QvHeaderButton* button, const char* key)
{
    QString text;
    // The translation is looked up before the null check, so a null button still reports a missing
    // key.
    if (const QvError error = QvLocalised(key, &text); error != kQvNoError)
        return error;
    if (button != nullptr)
        button->setText(text);
    // Success is 0 even when the button is null and nothing was set.
    return 0;
}

} // namespace

QvMainPaneController::QvMainPaneController(QWidget* parent) : QvStackViewController(parent)
{
    // fView comes from makeRootView, and the layout and every header control take it as parent, so
    // this call must come first.
    makeRootView();
    fPageLayout = new QVBoxLayout(fView);
    fPageLayout->setContentsMargins(20, 16, 20, 16);
    fPageLayout->setSpacing(12);

    auto* header = new QHBoxLayout();
    header->setSpacing(0);
    fPageTitle = new QLabel(fView);
    fPageTitle->setTextFormat(Qt::PlainText);
    // The Ignored horizontal policy lets a long title be cut rather than widen the header, and its
    // stretch of 1 takes the spare width, pushing the buttons to the right.
    fPageTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(fPageTitle, 1);
    header->addSpacing(12);

    fJobViewButton = new QvHeaderButton(fView);
    fJobViewButton->setObjectName(QStringLiteral("fJobViewButton"));
    fJobViewButton->setFixedWidth(kJobViewButtonWidth);
    // This flag is set only here; setHeader reads it to decide whether the Japanese width may
    // replace the 110 set above.
    fJobViewButtonWidthConstraint = true;
    fTaskViewButton = new QvHeaderButton(fView);
    fTaskViewButton->setObjectName(QStringLiteral("fTaskViewButton"));
    fTaskViewButton->setFixedWidth(kJobViewButtonWidth);
    header->addWidget(fJobViewButton);
    header->addWidget(fTaskViewButton);
    header->addSpacing(16);

    auto* actionOne = new QvHeaderButton(fView);
    actionOne->setObjectName(QStringLiteral("fActionButtonOne"));
    auto* actionTwo = new QvHeaderButton(fView);
    actionTwo->setObjectName(QStringLiteral("fActionButtonTwo"));
    header->addWidget(actionOne);
    header->addSpacing(8);
    header->addWidget(actionTwo);
    // setHeader reaches these through headerButton, so a control of another type is skipped there
    // rather than styled.
    fActionButtonOne = actionOne;
    fActionButtonTwo = actionTwo;
    fPageLayout->addLayout(header);
}

QvError QvMainPaneController::checkUIProperties()
{
    // Either one missing gives kQvNoView; both present gives 0.
    return fView == nullptr || fPageTitle == nullptr ? kQvNoView : 0;
}

QvHeaderButton* QvMainPaneController::headerButton(QWidget* button)
{
    return dynamic_cast<QvHeaderButton*>(button);
}

void QvMainPaneController::viewDidLoad()
{
    QvStackViewController::viewDidLoad();
    // The header pair is hidden after the outlets, so a page starts with every control hidden and
    // shows only what it uses.
    hideAllOutlets();
    if (fJobViewButton != nullptr)
        fJobViewButton->hide();
    if (fTaskViewButton != nullptr)
        fTaskViewButton->hide();
}

QvError QvMainPaneController::setHeader()
{
    if (fPageTitle != nullptr) {
        fPageTitle->setObjectName(QString::fromLatin1(kPageTitleAccessibilityID));
        fPageTitle->show();
    }
    // Both buttons must exist, so the pair never gets just one rounded side; for example, under
    // "ja" the job button becomes 90 wide instead of 110.
    if (fJobViewButton != nullptr && fTaskViewButton != nullptr) {
        fJobViewButton->setCornerRadius(kCornerRadius, QvHeaderButton::kMinXCorners);
        fTaskViewButton->setCornerRadius(kCornerRadius, QvHeaderButton::kMaxXCorners);
        if (fJobViewButtonWidthConstraint && FontStyle::currentLanguage() == "ja")
            fJobViewButton->setFixedWidth(kJobViewButtonJapaneseWidth);
    }
    // A missing action control, or one that is not a header button, gives null from headerButton
    // and is passed over.
    for (QWidget* action : {fActionButtonOne, fActionButtonTwo})
        if (QvHeaderButton* button = headerButton(action))
            button->setCornerRadius(kCornerRadius, QvHeaderButton::kAllCorners);
    return 0;
}

QvError QvMainPaneController::setJobAndTaskButtonTitles()
{
    if (const QvError error = SetLocalisedTitle(fJobViewButton, "kJobInfo"); error != 0)
        return error;
    return SetLocalisedTitle(fTaskViewButton, "kResults");
}
