// The feedback window under a window manager: it comes without taking the keyboard from Job ID and
// covers no part of Job ID; F6 takes the keyboard to it, Tab goes round its controls and Escape
// closes it, the keyboard back in the main window.

#include "DisplayRig.h"

#include "shell/AppDelegate.h"
#include "support/qt/Screenshots.h"
#include "ui/windows/SplashWindowController.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace mavrel::test;

namespace {

using FeedbackWindow = OnADisplay;

SplashWindowController* OpenSplash()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* splash = dynamic_cast<SplashWindowController*>(widget); splash != nullptr && splash->isVisible())
            return splash;
    return nullptr;
}

QRect Global(const QWidget* widget)
{
    return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
}

TEST_F(FeedbackWindow, ItCoversNoFieldAndIsReachedAndClosedByKeys)
{
    QLineEdit* jobID = jobIDField();
    ASSERT_EQ(AppDelegate::shared()->showSplashWindow(), 0);
    SplashWindowController* splash = nullptr;
    ASSERT_TRUE(waitFor([&] { return (splash = OpenSplash()) != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(splash));
    SaveWindowAsSeen(mainWindow(), "display", "FeedbackWindowBesideNewJobPage");
    EXPECT_FALSE(splash->frameGeometry().intersects(Global(jobID)))
        << "over Job ID: " << splash->frameGeometry().x() << "," << splash->frameGeometry().y();
    EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == jobID; })) << keyboardNow();

    press("F6");
    EXPECT_TRUE(waitFor([&] {
        return QApplication::activeWindow() == splash &&
               QApplication::focusWidget() == splash->findChild<QPushButton*>(QStringLiteral("GiveFeedback"));
    })) << keyboardNow();
    // Tab goes round its controls.
    press("Tab");
    EXPECT_TRUE(waitFor([&] {
        return QApplication::focusWidget() == splash->findChild<QCheckBox*>(QStringLiteral("DontShowAgain"));
    })) << keyboardNow();
    press("Tab");
    EXPECT_TRUE(waitFor([&] {
        return QApplication::focusWidget() == splash->findChild<QPushButton*>(QStringLiteral("MaybeLater"));
    })) << keyboardNow();
    press("Escape");
    EXPECT_TRUE(waitFor([] { return OpenSplash() == nullptr; }));
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == mainWindow(); })) << keyboardNow();
}

} // namespace
