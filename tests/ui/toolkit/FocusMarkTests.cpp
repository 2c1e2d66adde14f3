// The controls the program draws itself, and its frameless text fields, show which one has the
// keyboard focus, in the light and the dark appearance.

#include "shell/AppearanceProvider.h"
#include "ui/mainpane/QvHeaderButton.h"
#include "ui/sidebar/SidebarButton.h"
#include "ui/toolkit/QvPopUpButton.h"
#include "ui/toolkit/QvSwitch.h"
#include "ui/toolkit/QvTableView.h"
#include "ui/toolkit/QvTextField.h"
#include "ui/toolkit/tagtext/QvTagTextView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

// One focusable control to test: its name labels the trace, and make builds it as a child of the
// window it is given.
struct ControlCase
{
    const char* name;
    // Called once for each appearance, so each pass gets a new control inside a new window.
    std::function<QWidget*(QWidget*)> make;
    // A text field shows a caret with the focus anyway: the mark must show along its top edge,
    // where a caret never is.
    bool textField = false;
};

TEST(FocusMark, EveryDrawnControlLooksDifferentWithTheFocus)
{
    const std::vector<ControlCase> cases = {
        {"switch", [](QWidget* parent) { return new QvSwitch(parent); }},
        {"switch on",
         [](QWidget* parent) {
             auto* control = new QvSwitch(parent);
             control->setChecked(true);
             return control;
         }},
        {"pop-up",
         [](QWidget* parent) {
             auto* control = new QvPopUpButton(parent);
             control->addItems({QStringLiteral("xxHash-64"), QStringLiteral("MD5")});
             return control;
         }},
        {"blue header button",
         [](QWidget* parent) {
             auto* control = new QvHeaderButton(parent);
             control->setText(QStringLiteral("Start"));
             control->setLook(QColor(35, 94, 163), Qt::white, QFont());
             return control;
         }},
        {"white header button",
         [](QWidget* parent) {
             auto* control = new QvHeaderButton(parent);
             control->setText(QStringLiteral("Discard"));
             control->setLook(Qt::white, Qt::black, QFont());
             return control;
         }},
        {"sidebar button",
         [](QWidget* parent) {
             auto* control = new SidebarButton(parent);
             control->setText(QStringLiteral("Settings"));
             control->setFixedSize(120, 28);
             return control;
         }},
        {"empty list",
         [](QWidget* parent) {
             auto* control = new QvTableView(parent);
             // The table view is given strong focus so that Tab from the line edit can reach it.
             control->setFocusPolicy(Qt::StrongFocus);
             control->setFixedSize(160, 90);
             return control;
         }},
        {"list",
         [](QWidget* parent) {
             auto* control = new QvTableView(parent);
             control->setFocusPolicy(Qt::StrongFocus);
             control->setFixedSize(160, 90);
             control->appendRow(QStringLiteral("a"), new QLabel(QStringLiteral("Day 1")));
             control->appendRow(QStringLiteral("b"), new QLabel(QStringLiteral("Day 2")));
             control->layoutRows();
             return control;
         }},
        {"text field (Job ID)",
         [](QWidget* parent) {
             auto* control = new QvTextField(parent);
             control->setFrame(false);
             control->setText(QStringLiteral("Day 1"));
             control->setFixedSize(160, 28);
             return control;
         },
         true},
        {"tag field (offload folder)",
         [](QWidget* parent) {
             auto* control = new QvTagTextView(parent);
             // The tag view is usable only if setup reports kQvNoError; a failure is recorded
             // without stopping the remaining cases.
             EXPECT_EQ(control->setup(), kQvNoError);
             control->setFixedSize(160, 28);
             return control;
         },
         true},
    };
    using Appearance = QvAppearanceProvider::Appearance;
    // forceAppearance changes state the whole application shares, so it is cleared again after the
    // loop.
    for (const auto& [appearance, name] : {std::pair{Appearance::kAqua, "light"}, {Appearance::kDarkAqua, "dark"}}) {
        QvAppearanceProvider::shared().forceAppearance(appearance);
        for (const ControlCase& testCase : cases) {
            SCOPED_TRACE(std::string(name) + " " + testCase.name);
            auto window = std::make_unique<QWidget>();
            auto* layout = new QHBoxLayout(window.get());
            // The line edit is added to the layout before the control, so one Tab from it moves
            // the focus onto the control.
            auto* other = new QLineEdit(window.get());
            QWidget* control = testCase.make(window.get());
            layout->addWidget(other);
            layout->addWidget(control);
            window->show();
            QApplication::setActiveWindow(window.get());
            // The window has to be active before any widget in it can take the keyboard focus.
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
            // The focus starts on the line edit, so the first picture shows the control without
            // the focus.
            other->setFocus();
            QApplication::processEvents();
            const auto picture = [&] {
                const QImage whole = control->grab().toImage();
                // Text fields are compared only on their top two rows of pixels, where the focus
                // mark must show and a caret never does.
                return testCase.textField ? whole.copy(0, 0, whole.width(), 2) : whole;
            };
            const QImage without = picture();
            QTest::keyClick(other, Qt::Key_Tab);
            // The focus may land on a child of the control, as with the tag field, rather than on
            // the control itself.
            ASSERT_TRUE(control->hasFocus() || control->isAncestorOf(QApplication::focusWidget()));
            QApplication::processEvents();
            EXPECT_FALSE(picture() == without) << "the control looks the same with and without the focus";
        }
    }
    // Passing nullopt ends the forced appearance.
    QvAppearanceProvider::shared().forceAppearance(std::nullopt);
}

} // namespace
