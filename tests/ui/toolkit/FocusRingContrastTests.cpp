// The keyboard focus stands out: every kind of control that takes the focus shows a ring that
// reaches 3:1 against what surrounds it, measured on pictures of the control on the program's own
// surfaces in the light and the dark appearance; and in a question, the button the keyboard is on
// never looks like the default one.

#include "shell/QvDialogWindowController.h"
#include "shell/style/ColorPalette.h"
#include "support/qt/FocusRingPictures.h"
#include "support/qt/ForcedAppearance.h"
#include "support/qt/Screenshots.h"
#include "ui/toolkit/QvPopUpButton.h"
#include "ui/toolkit/QvSwitch.h"
#include "ui/toolkit/QvTextField.h"
#include "ui/toolkit/QvView.h"
#include "ui/toolkit/forms/FormLook.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using mavrel::test::ForcedAppearance;
using mavrel::test::MeasureFocusMark;

namespace {

using Appearance = QvAppearanceProvider::Appearance;

QToolButton* ToolButton(QWidget* parent, bool autoRaise, std::optional<FormLook::Image> image, QSize size)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(autoRaise);
    QvError ignored = kQvNoError;
    if (image)
        if (const std::optional<QIcon> icon = FormLook::image(*image, &ignored))
            button->setIcon(*icon);
    if (!image)
        button->setText(QStringLiteral("\u2713"));
    button->setFixedSize(size);
    return button;
}

struct ControlKind
{
    const char* name;
    std::function<QWidget*(QWidget*)> make;
};

const std::vector<ControlKind>& Kinds()
{
    static const std::vector<ControlKind> kinds = {
        // A section's "+" and its disclosure arrow, as the form sections have them.
        {"add", [](QWidget* p) { return ToolButton(p, true, FormLook::Image::kAddButton, QSize(24, 24)); }},
        {"section-arrow", [](QWidget* p) { return ToolButton(p, true, FormLook::Image::kArrowButton, QSize(24, 24)); }},
        // An option row's arrow and its stepper.
        {"option-arrow", [](QWidget* p) { return ToolButton(p, false, FormLook::Image::kArrowButton, QSize(24, 22)); }},
        {"stepper-arrow",
         [](QWidget* p) {
             auto* arrow = new QToolButton(p);
             arrow->setArrowType(Qt::UpArrow);
             arrow->setFixedSize(16, 12);
             return arrow;
         }},
        // A preset's trash and check buttons.
        {"preset-check", [](QWidget* p) { return ToolButton(p, true, std::nullopt, QSize(30, 30)); }},
        {"push-button",
         [](QWidget* p) {
             auto* button = new QPushButton(QStringLiteral("Maybe Later"), p);
             button->setAutoDefault(false);
             return button;
         }},
        {"check-box", [](QWidget* p) { return new QCheckBox(QStringLiteral("Don't show again"), p); }},
        {"radio", [](QWidget* p) { return new QRadioButton(QStringLiteral("Rename"), p); }},
        {"pop-up",
         [](QWidget* p) {
             auto* popUp = new QvPopUpButton(p);
             popUp->addItems({QStringLiteral("xxHash-64"), QStringLiteral("MD5")});
             return popUp;
         }},
        {"spin-box", [](QWidget* p) { return new QSpinBox(p); }},
        {"switch", [](QWidget* p) { return new QvSwitch(p); }},
        {"text-field",
         [](QWidget* p) {
             auto* field = new QvTextField(p);
             field->setFrame(false);
             field->setFixedSize(140, 26);
             return field;
         }},
    };
    return kinds;
}

struct Surface
{
    const char* name;
    std::function<std::optional<QvColor>()> colour;
};

// The control on a surface beside a field that has the focus first; the picture takes a margin of
// the surface around the control.
struct Stage
{
    std::unique_ptr<QvView> window;
    QLineEdit* before = nullptr;
    QWidget* control = nullptr;

    QImage picture() const { return window->grab(control->geometry().adjusted(-4, -4, 4, 4)).toImage(); }
};

Stage MakeStage(const Surface& surface, const ControlKind& kind)
{
    Stage stage;
    stage.window = std::make_unique<QvView>();
    stage.window->setEffectiveBackgroundColor(surface.colour());
    auto* layout = new QHBoxLayout(stage.window.get());
    layout->setContentsMargins(12, 12, 12, 12);
    stage.before = new QLineEdit(stage.window.get());
    stage.control = kind.make(stage.window.get());
    stage.control->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(stage.before);
    layout->addWidget(stage.control);
    stage.window->show();
    QApplication::setActiveWindow(stage.window.get());
    return stage;
}

TEST(FocusRingContrast, EveryControlKindShowsARingOfThreeToOneOnEverySurface)
{
    const std::vector<Surface> surfaces = {
        {"main-pane", &ColorPalette::mainPaneBackgroundColor},
        {"form-section", &ColorPalette::infoStackColor},
        {"sidebar", &ColorPalette::sidebarBackground},
        {"feedback", &ColorPalette::splashWindowBackground},
    };
    const std::string folder = mavrel::test::ScreenshotFolder("focus");
    for (const auto& [appearance, look] : {std::pair{Appearance::kAqua, "light"}, {Appearance::kDarkAqua, "dark"}}) {
        ForcedAppearance forced(appearance);
        for (const Surface& surface : surfaces) {
            ASSERT_TRUE(surface.colour()) << surface.name;
            for (const ControlKind& kind : Kinds()) {
                SCOPED_TRACE(std::string(look) + " " + surface.name + " " + kind.name);
                Stage stage = MakeStage(surface, kind);
                ASSERT_TRUE(QTest::qWaitForWindowActive(stage.window.get()));
                stage.before->setFocus(Qt::OtherFocusReason);
                QApplication::processEvents();
                const QImage without = stage.picture();
                QTest::keyClick(stage.before, Qt::Key_Tab);
                ASSERT_TRUE(stage.control->hasFocus());
                QApplication::processEvents();
                const QImage with = stage.picture();
                const auto measure = MeasureFocusMark(without, with);
                // Taken for people to look at: the control with the focus, and without.
                const std::string name = folder + "/" + kind.name + "-" + surface.name + "-" + look;
                with.save(QString::fromStdString(name + "-focused.png"));
                without.save(QString::fromStdString(name + "-unfocused.png"));
                EXPECT_GT(measure.changed, 2 * (with.width() + with.height()) - 16) << "a ring all round";
                EXPECT_GE(measure.contrast, 3.0) << "ring " << measure.colour.name().toStdString();
            }
        }
    }
}

TEST(FocusRingContrast, InAQuestionTheFocusedButtonIsToldApartFromTheDefault)
{
    for (const auto& [appearance, look] : {std::pair{Appearance::kAqua, "light"}, {Appearance::kDarkAqua, "dark"}}) {
        SCOPED_TRACE(look);
        ForcedAppearance forced(appearance);
        // Cancelling a job: Return and the keyboard start on "NO".
        QvDialogWindowController dialog(206, std::nullopt, kQvNoError);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QPushButton* defaultButton = nullptr;
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->isDefault() && button->isVisible())
                defaultButton = button;
        ASSERT_NE(defaultButton, nullptr);
        ASSERT_TRUE(defaultButton->hasFocus()) << "the question opens on its safe answer";
        const QImage defaultFocused = defaultButton->grab().toImage();
        std::map<QPushButton*, QImage> unfocused;
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            unfocused[button] = button->grab().toImage();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
        ASSERT_NE(focused, nullptr);
        ASSERT_NE(focused, defaultButton);
        QApplication::processEvents();
        const QImage defaultOnly = defaultButton->grab().toImage();
        const QImage focusOnly = focused->grab().toImage();
        mavrel::test::SaveWindowAsSeen(&dialog, "focus", std::string("question-after-tab-") + look);
        // The ring the focus brings to the other button, all round and standing out.
        const auto ring = MeasureFocusMark(unfocused[focused], focusOnly);
        EXPECT_GT(ring.changed, 2 * (focusOnly.width() + focusOnly.height()) - 16) << "a ring all round";
        EXPECT_GE(ring.contrast, 3.0) << "ring " << ring.colour.name().toStdString();
        // Measured against the default button's frame: where the ring lies, the default button shows
        // something else, nearly everywhere (the two buttons are of one size).
        ASSERT_EQ(defaultOnly.size(), focusOnly.size());
        const auto againstDefault = MeasureFocusMark(defaultOnly, focusOnly, &ring.pixels);
        EXPECT_GE(againstDefault.changed, ring.changed * 9 / 10)
            << "the focused button's ring looks like the default button's frame at "
            << ring.changed - againstDefault.changed << " of its " << ring.changed << " pixels";
        // The ring the focus brings to a button is not on the default one once the focus left it.
        const auto left = MeasureFocusMark(defaultOnly, defaultFocused);
        EXPECT_GE(left.contrast, 3.0);
        dialog.close();
    }
}

} // namespace
