// The program's dialog on the offscreen platform: the texts and buttons of every alert type against
// the English table, the keys and results, the layout's outcomes, colours, badge and sound.

#include "foundation/QvLocalisation.h"
#include "jobcenter/config/SettingsHandler.h"
#include "platform/ResourcePaths.h"
#include "shell/AppDelegate.h"
#include "shell/ClickableTextField.h"
#include "shell/DialogPresenter.h"
#include "shell/DialogWindowPresenter.h"
#include "shell/ModalRun.h"
#include "shell/QvDialogWindowController.h"
#include "shell/QvWrappingLabel.h"
#include "shell/core/Interface.h"
#include "shell/core/QtMainThreadDispatcher.h"
#include "shell/core/QvAlertTable.h"
#include "shell/core/ShellState.h"
#include "shell/style/ColorPalette.h"
#include "support/RecordingSoundPlayer.h"
#include "support/TestSupport.h"
#include "support/qt/Screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using mavrel::test::ReadFile;
using mavrel::test::ScopedEnv;
using mavrel::test::ScopedRecordingSoundPlayer;
using mavrel::test::ScopedTempDir;

namespace {

// The English table as the file has it, read here without the program's loader.
const std::map<std::string, std::string>& EnglishTable()
{
    static const std::map<std::string, std::string> table = [] {
        std::map<std::string, std::string> entries;
        std::istringstream lines(ReadFile(mavrel::test::TestsSourceDir() + "/../resources/localisation/en.tsv"));
        for (std::string line; std::getline(lines, line);) {
            const size_t tab = line.find('\t');
            if (line.empty() || line[0] == '#' || tab == std::string::npos)
                continue;
            entries.emplace(line.substr(0, tab), line.substr(tab + 1));
        }
        return entries;
    }();
    return table;
}

QString English(const std::string& key)
{
    const auto found = EnglishTable().find(key);
    EXPECT_NE(found, EnglishTable().end()) << "en.tsv has no " << key;
    return found != EnglishTable().end() ? QString::fromStdString(found->second) : QString();
}

struct DialogResult
{
    bool ended = false;
    int result = -1;
};

// Shows the dialog without modality, sends the key and reads the result from `finished`.
DialogResult PressKey(QvDialogWindowController& dialog, Qt::Key key)
{
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    QTest::keyClick(&dialog, key);
    if (finished.count() != 1)
        return {};
    return {true, finished.front().front().toInt()};
}

std::vector<QPushButton*> VisibleButtons(const QvDialogWindowController& dialog)
{
    std::vector<QPushButton*> buttons;
    for (QPushButton* button :
         {dialog.firstButtonPtr(), dialog.secondButtonPtr(), dialog.findChild<QPushButton*>("fThirdButtonPtr")})
        if (button->isVisible())
            buttons.push_back(button);
    return buttons;
}

class DialogWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { QvShellStateShared().reset(); }
};

// Every type of the program's table shows its row's texts as the English table has them, with the
// buttons and answers of its kind; a type outside the table shows the standard alert and says so.
TEST_F(DialogWindowTest, EveryTypeShowsItsTextsAndTheButtonsOfItsKind)
{
    struct Expected
    {
        QvAlertType type;
        std::string title;
        std::string prompt;
        std::vector<std::string> buttons;
        int defaultButton;
        int escapeResult;
        bool consoleLine;
    };
    // Questions whose "Yes" loses what cannot come back (an archive, every archive, a preset, the
    // log, a running offload, a stopped job's hidden copies), writes copies over a card or offloads
    // a card that may not be mounted: Return answers "No" to them.
    const std::set<QvAlertType> returnAnswersNo = {200, 201, 202, 203, 206, 208, 209, 210};
    std::vector<Expected> cases;
    for (const QvAlertType type : QvAlertTableTypes()) {
        const std::optional<QvAlertRow> row = QvAlertRowFor(type);
        ASSERT_TRUE(row.has_value()) << type;
        Expected c{type, row->fTitleKey, row->fPromptKey, {"OK"}, 1, 1, false};
        if (type == 205) {
            // Quitting cancels running jobs: Return and Escape keep them.
            c.buttons = {"kQuit", "Cancel"};
            c.defaultButton = 2;
            c.escapeResult = 0;
        } else if (type == 301) {
            c.buttons = {"kQuit"};
        } else if (type >= 200 && type < 300) {
            c.buttons = {"YES", "NO"};
            c.defaultButton = returnAnswersNo.count(type) != 0 ? 2 : 1;
            c.escapeResult = 0;
        }
        cases.push_back(c);
    }
    ASSERT_FALSE(cases.empty());
    for (const QvAlertType unknown : {24, 207, 1000, -2}) {
        EXPECT_FALSE(QvAlertRowFor(unknown).has_value()) << unknown;
        cases.push_back({unknown, "kStandarAlertTitle", "kStandardAlertPrompt", {"OK"}, 1, 1, true});
    }

    for (const Expected& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        testing::internal::CaptureStdout();
        QvDialogWindowController dialog(c.type, std::nullopt, 0);
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(console, c.consoleLine ? "No case warning for " + std::to_string(c.type) + "\n" : "");
        EXPECT_EQ(dialog.alertType(), c.type);
        dialog.show();
        EXPECT_EQ(dialog.objectName(), "DialogWindow");
        EXPECT_EQ(dialog.titlePtr()->text(), English(c.title));
        // The report-name prompt names the limit of 50 characters.
        const QString prompt =
            c.type == 9 ? English(c.prompt).replace(QStringLiteral("%s"), QStringLiteral("50")) : English(c.prompt);
        EXPECT_EQ(dialog.promptPtr()->text(), prompt);
        const std::vector<QPushButton*> buttons = VisibleButtons(dialog);
        ASSERT_EQ(buttons.size(), c.buttons.size());
        for (size_t i = 0; i < buttons.size(); ++i) {
            EXPECT_EQ(buttons[i]->text(), English(c.buttons[i]));
            EXPECT_EQ(buttons[i]->isDefault(), static_cast<int>(i) + 1 == c.defaultButton) << i;
        }
        EXPECT_FALSE(dialog.findChild<QPushButton*>("fHelpButtonPtr")->isVisible());
        EXPECT_FALSE(dialog.findChild<QCheckBox*>("fDontDisplayWarningAgainButtonPtr")->isVisible());
        const DialogResult escape = PressKey(dialog, Qt::Key_Escape);
        EXPECT_TRUE(escape.ended);
        EXPECT_EQ(escape.result, c.escapeResult);
    }
    // Question 208 is asked when a path is both a source and a destination and when one lies
    // inside the other: its title speaks of both.
    const QString title = English("kQvAlertTypePermissionDestinationToDestiantionOffloadTitle");
    EXPECT_TRUE(title.contains(QStringLiteral("source")) && title.contains(QStringLiteral("destination")))
        << title.toStdString();
}

TEST_F(DialogWindowTest, CustomPromptsAndCodes)
{
    const std::string custom = "C:/x %d";
    struct Case
    {
        QvAlertType type;
        QvError code;
        QString prompt;
    };
    const QString standard = English("kStandardAlertPrompt");
    const std::vector<Case> cases = {
        {19, 0, "C:/x %d"},
        {10, 281, "C:/x %d (281)"},
        {205, 0, "C:/x %d"},
        {208, 0, "C:/x %d"},
        {209, 0, "C:/x %d"},
        {301, 0, English("kQvAlertTypeTerminationInitializationErrorPrompt") + " C:/x %d"},
        {301, 21, English("kQvAlertTypeTerminationInitializationErrorPrompt") + " C:/x %d (21)"},
        {13, 0, English("kQvAlertTypeWarningDeleteJobPrompt")},
        {-1, 2170, standard + " (2170)"},
        {30, 2170, English("kQvAlertTypeWarningCouldNotOpenFeedbackURLPrompt") + " (2170)"},
        {1000, 0, standard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " code " + std::to_string(c.code));
        testing::internal::CaptureStdout();
        QvDialogWindowController dialog(c.type, custom, c.code);
        testing::internal::GetCapturedStdout();
        dialog.show();
        EXPECT_EQ(dialog.promptPtr()->text(), c.prompt);
    }

    // The report-name limit fills the prompt's placeholder; a custom prompt changes nothing there.
    QvDialogWindowController nameLength(9, custom, 0);
    EXPECT_TRUE(nameLength.promptString()->contains("50"));
    EXPECT_FALSE(nameLength.promptString()->contains("%"));

    // The two storage-space types are one dialog.
    QvDialogWindowController required(28, custom, 0);
    QvDialogWindowController reportFolder(29, custom, 0);
    EXPECT_EQ(required.titleString(), reportFolder.titleString());
    EXPECT_EQ(required.promptString(), reportFolder.promptString());
    EXPECT_EQ(required.firstButtonString(), reportFolder.firstButtonString());
    EXPECT_EQ(required.secondButtonString(), reportFolder.secondButtonString());
}

TEST_F(DialogWindowTest, KeysAndResults)
{
    struct Case
    {
        QvAlertType type;
        Qt::Key key;
        int result;
    };
    const std::vector<Case> cases = {
        {13, Qt::Key_Escape, 1},  {13, Qt::Key_Return, 1},  {100, Qt::Key_Enter, 1},  {203, Qt::Key_Escape, 0},
        {203, Qt::Key_Return, 2}, {208, Qt::Key_Enter, 2},  {206, Qt::Key_Return, 2}, {205, Qt::Key_Return, 2},
        {205, Qt::Key_Escape, 0}, {301, Qt::Key_Return, 1}, {209, Qt::Key_Return, 2}, {209, Qt::Key_Escape, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " key " + std::to_string(c.key));
        QvDialogWindowController dialog(c.type, std::nullopt, 0);
        const DialogResult pressed = PressKey(dialog, c.key);
        EXPECT_TRUE(pressed.ended);
        EXPECT_EQ(pressed.result, c.result);
        EXPECT_FALSE(dialog.isVisible());
    }

    // Ctrl+Period and the window's close button answer as Escape does; the buttons answer their number.
    {
        QvDialogWindowController dialog(203, std::nullopt, 0);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Period, Qt::ControlModifier);
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.front().front().toInt(), 0);
    }
    for (const QvAlertType type : {13, 203}) {
        QvDialogWindowController dialog(type, std::nullopt, 0);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.show();
        dialog.close();
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.front().front().toInt(), type == 13 ? 1 : 0);
    }
    for (const int number : {1, 2}) {
        QvDialogWindowController dialog(206, std::nullopt, 0);
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.show();
        QTest::mouseClick(number == 1 ? dialog.firstButtonPtr() : dialog.secondButtonPtr(), Qt::LeftButton);
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.front().front().toInt(), number);
    }
}

// A question whose first answer cancels, quits, deletes or overwrites opens with the keyboard on its
// safe answer: Space and Return, pressed where the keyboard is, both give it; the first answer is
// reached by Tab. Other dialogs open on the button Return presses.
TEST_F(DialogWindowTest, TheKeyboardOpensOnTheSafeAnswer)
{
    const std::set<QvAlertType> losing = {200, 201, 202, 203, 205, 206, 208, 209, 210};
    for (const QvAlertType type : QvAlertTableTypes()) {
        const bool safeIsSecond = losing.count(type) != 0;
        EXPECT_EQ(QvQuestionLosesSomething(type), safeIsSecond) << type;
        for (const char* keys : {"space", "return", "tab space"}) {
            SCOPED_TRACE("type " + std::to_string(type) + ", " + keys);
            QvDialogWindowController dialog(type, std::nullopt, 0);
            QSignalSpy finished(&dialog, &QDialog::finished);
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
            QPushButton* opensOn = safeIsSecond ? dialog.secondButtonPtr() : dialog.firstButtonPtr();
            ASSERT_EQ(QApplication::focusWidget(), opensOn);
            const size_t buttons = VisibleButtons(dialog).size();
            const bool tab = std::string(keys) == "tab space";
            if (tab)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(),
                            std::string(keys) == "return" ? Qt::Key_Return : Qt::Key_Space);
            ASSERT_EQ(finished.count(), 1);
            const int answer = finished.front().front().toInt();
            // Tab stays on a one-button dialog's only button.
            const int expected = buttons == 1 ? 1 : (tab == safeIsSecond ? 1 : 2);
            EXPECT_EQ(answer, expected);
        }
    }
}

// The plain box (used before the dialog window is installed) gives Return the same button.
TEST_F(DialogWindowTest, ThePlainBoxAnswersReturnAsTheDialogWindowDoes)
{
    // Space, pressed where the keyboard is, gives the same answer: the safe one.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space})
        for (const auto& [type, result] :
             std::vector<std::pair<QvAlertType, int>>{{202, 2}, {206, 2}, {205, 2}, {13, 1}, {204, 1}}) {
            SCOPED_TRACE("type " + std::to_string(type) + " key " + std::to_string(key));
            QTimer::singleShot(0, [key = key] {
                if (QWidget* box = QApplication::activeModalWidget())
                    QTest::keyClick(key == Qt::Key_Space ? box->focusWidget() : box, key);
            });
            EXPECT_EQ(QvDefaultDialogPresenter(QvDialogRequest{type, std::nullopt, 0}), result);
        }
}

TEST_F(DialogWindowTest, LayoutOutcomes)
{
    // A long title widens the window by at least its extra width; a short one never narrows it.
    QvDialogWindowController plain(13, std::nullopt, 0);
    plain.show();
    const int designWidth = plain.width();
    EXPECT_GE(designWidth, ZEL_DialogWindowController::kDesignWidth);
    {
        QvDialogWindowController shortTitle(13, std::nullopt, 0);
        shortTitle.setTitleString(QStringLiteral("Hi"));
        shortTitle.show();
        EXPECT_EQ(shortTitle.width(), designWidth);

        // Wider than the title field by a good margin, and still within two thirds of the screen.
        QvDialogWindowController longTitle(13, std::nullopt, 0);
        const int fieldWidth = plain.titlePtr()->width();
        const QFontMetrics bold(plain.titlePtr()->font());
        QString title = QStringLiteral("Title");
        while (bold.horizontalAdvance(title) < fieldWidth + 40)
            title += QStringLiteral(" wide");
        longTitle.setTitleString(title);
        longTitle.show();
        const int titleWidth = bold.horizontalAdvance(title);
        ASSERT_LT(designWidth + titleWidth - fieldWidth,
                  QGuiApplication::primaryScreen()->availableGeometry().width() * 2 / 3);
        EXPECT_GE(longTitle.width() - designWidth, titleWidth - fieldWidth);
        EXPECT_GE(longTitle.titlePtr()->width(), titleWidth);
    }

    // Time stamp, link and check box take room only when they are set.
    {
        QvDialogWindowController bare(13, std::nullopt, 0);
        bare.show();
        QvDialogWindowController full(13, std::nullopt, 0);
        full.setOptionalTexts(QStringLiteral("2026-12-11 16:00"), QStringLiteral("More information"),
                              QStringLiteral("https://example.org/help"), QStringLiteral("kSomeDialog"));
        full.show();
        EXPECT_FALSE(bare.findChild<QLabel*>("fTimeStampPtr")->isVisible());
        EXPECT_FALSE(bare.findChild<ClickableTextField*>("fMoreInfoLinkPtr")->isVisible());
        EXPECT_TRUE(full.findChild<QLabel*>("fTimeStampPtr")->isVisible());
        EXPECT_TRUE(full.findChild<ClickableTextField*>("fMoreInfoLinkPtr")->isVisible());
        EXPECT_TRUE(full.findChild<QCheckBox*>("fDontDisplayWarningAgainButtonPtr")->isVisible());
        EXPECT_EQ(full.findChild<ClickableTextField*>("fMoreInfoLinkPtr")->url(),
                  std::optional<QUrl>(QUrl("https://example.org/help")));
        EXPECT_GT(full.height(), bare.height() + full.findChild<QLabel*>("fTimeStampPtr")->height());
    }

    // A long button title: fitted width plus 12 for buttons 32 high or more, else plus 4; a short
    // one keeps the design width.
    {
        QvDialogWindowController dialog(206, std::nullopt, 0);
        dialog.setFirstButtonString(QStringLiteral("Quit now and cancel every running offload"));
        dialog.setSecondButtonString(QStringLiteral("No"));
        dialog.show();
        const QSize fitted = dialog.firstButtonPtr()->sizeHint();
        EXPECT_EQ(dialog.firstButtonPtr()->minimumWidth(), fitted.width() + (fitted.height() >= 32 ? 12 : 4));
        EXPECT_GE(dialog.firstButtonPtr()->width(), dialog.firstButtonPtr()->minimumWidth());
        EXPECT_EQ(dialog.secondButtonPtr()->minimumWidth(), 96);
        // One row: the first rightmost, the second to its left.
        EXPECT_GT(dialog.firstButtonPtr()->x(), dialog.secondButtonPtr()->x() + dialog.secondButtonPtr()->width() - 1);
        EXPECT_EQ(dialog.firstButtonPtr()->y(), dialog.secondButtonPtr()->y());
    }

    // A 4,000-byte path wraps inside itself and keeps the window within two thirds of the screen.
    {
        std::string path;
        while (path.size() < 4000)
            path += "/Volumes/A001_C003_0921XY/CLIPS_%d_\"quoted\"";
        path.resize(4000);
        QvDialogWindowController dialog(19, path, 0);
        dialog.show();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_LE(dialog.width(), screen.width() * 2 / 3);
        EXPECT_EQ(dialog.promptPtr()->text().toStdString(), path);
        EXPECT_LE(dialog.promptPtr()->width(), dialog.width());
        EXPECT_GE(dialog.promptPtr()->height(), dialog.promptPtr()->heightForWidth(dialog.promptPtr()->width()));
    }
}

TEST_F(DialogWindowTest, ColourBadgeAndMissingPieces)
{
    ScopedTempDir resources;
    // Without the logo image the badge stays and the dialog still shows its texts.
    {
        QvScopedResourcesFolder noImages(resources.path());
        auto dispatcher = std::make_shared<QvQtMainThreadDispatcher>();
        QvDialogWindowController dialog(13, std::nullopt, 0);
        ASSERT_EQ(dialog.appDelegate(), nullptr);
        EXPECT_EQ(dialog.setWindowBadgeImageWithName(QStringLiteral("AppIcon")), 2082);
        EXPECT_EQ(dialog.setWindowBadgeImageWithName(QString()), 2082);
    }
    // Without a delegate (the 301 dialog before start-up ends) colouring stops at once, nothing
    // plays, and the texts show.
    {
        ScopedRecordingSoundPlayer player;
        QvDialogWindowController dialog(301, std::string("21"), 21);
        dialog.show();
        EXPECT_EQ(dialog.windowDidLoadError(), 2075);
        EXPECT_FALSE(dialog.titlePtr()->text().isEmpty());
        EXPECT_TRUE(player->played().empty());
    }
}

class DialogWithDelegateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fPrevious = QvMainThreadDispatcherInstall(fDispatcher);
        QvShellStateShared().reset();
        fDelegate = std::make_unique<AppDelegate>();
        // The table loads once, from the resources of the program, before a test points elsewhere.
        QvLocalisationTable::shared();
    }
    void TearDown() override
    {
        fDelegate.reset();
        fDispatcher->stop();
        QvMainThreadDispatcherInstall(fPrevious);
    }

    // Writes the alert-sound switch into the settings.
    void setAlertSounds(bool on)
    {
        SettingsHandler* settings = fDelegate->fInterface()->topMavrel()->settingsHandler();
        ASSERT_NE(settings, nullptr);
        QvError error = 0;
        std::unique_ptr<QvSettingsRec> record(settings->settingsRec(&error));
        ASSERT_NE(record, nullptr) << error;
        record->makeAlertSounds = on;
        ASSERT_EQ(settings->writeSettingsRec(record.get()), 0);
    }

    std::shared_ptr<QvQtMainThreadDispatcher> fDispatcher = std::make_shared<QvQtMainThreadDispatcher>();
    std::shared_ptr<QvMainThreadDispatcher> fPrevious;
    std::unique_ptr<AppDelegate> fDelegate;
};

TEST_F(DialogWithDelegateTest, ColourIconAndTheAlertSound)
{
    ScopedRecordingSoundPlayer player;

    // Sounds on: one "bell" per dialog; the title is bold in the alert text colour.
    for (const QvAlertType type : {13, 203}) {
        QvDialogWindowController dialog(type, std::nullopt, 0);
        ASSERT_EQ(dialog.appDelegate(), fDelegate.get());
        dialog.show();
        EXPECT_EQ(dialog.windowDidLoadError(), 0);
        EXPECT_TRUE(dialog.titlePtr()->font().bold());
        EXPECT_EQ(dialog.titlePtr()->palette().color(QPalette::WindowText), *ColorPalette::alertWindowText()->nsColor);
        EXPECT_EQ(dialog.promptPtr()->palette().color(QPalette::WindowText), *ColorPalette::alertWindowText()->nsColor);
        EXPECT_EQ(dialog.palette().color(QPalette::Window), *ColorPalette::mainPaneBackgroundColor()->nsColor);
        EXPECT_FALSE(dialog.findChild<QLabel*>("fWindowBadgePtr")->pixmap().isNull());
    }
    EXPECT_EQ(player->played(), (std::vector<std::string>{"bell", "bell"}));

    // Sounds off: none.
    setAlertSounds(false);
    {
        QvDialogWindowController dialog(13, std::nullopt, 0);
        dialog.show();
        EXPECT_EQ(dialog.windowDidLoadError(), 0);
    }
    EXPECT_EQ(player->played().size(), 2u);
    setAlertSounds(true);

    // A style without the alert text colour: 2074, no sound, the texts still there.
    {
        ColorPalette::ScopedMissing noText({"alertWindowText"});
        QvDialogWindowController dialog(13, std::nullopt, 0);
        dialog.show();
        EXPECT_EQ(dialog.windowDidLoadError(), 2074);
        EXPECT_EQ(dialog.titlePtr()->text(), English("kQvAlertTypeWarningDeleteJobTitle"));
    }
    // No background colour: 2074 before anything else; no logo: 2082. Each stops what follows.
    {
        ColorPalette::ScopedMissing noBackground({"mainPaneBackgroundColor"});
        QvDialogWindowController dialog(13, std::nullopt, 0);
        dialog.show();
        EXPECT_EQ(dialog.windowDidLoadError(), 2074);
    }
    {
        ScopedTempDir empty;
        QvScopedResourcesFolder noImages(empty.path());
        QvDialogWindowController dialog(13, std::nullopt, 0);
        dialog.show();
        EXPECT_EQ(dialog.windowDidLoadError(), 2082);
        EXPECT_TRUE(dialog.isVisible());
    }
    EXPECT_EQ(player->played().size(), 2u);
}

TEST(DialogPresenterAtStart, TheDialogWindowUnlessAnswersAreAutomatic)
{
    using Plain = int (*)(const QvDialogRequest&);
    auto installed = [] {
        QvDialogPresenter current = QvDialogPresenterInstall(nullptr);
        const Plain* plain = current.target<Plain>();
        const Plain which = plain != nullptr ? *plain : nullptr;
        QvDialogPresenterInstall(std::move(current));
        return which;
    };
    QvDialogPresenter saved = QvDialogPresenterInstall(nullptr);
    // Starts in turn: automatic answers, a dialog window, automatic answers again.
    for (const char* automatic : {"1", static_cast<const char*>(nullptr), "2"}) {
        ScopedEnv environment("MAVREL_AUTO_ANSWER", automatic);
        QvInstallDialogWindowPresenter();
        EXPECT_EQ(installed(), automatic != nullptr ? &QvDefaultDialogPresenter : &QvDialogWindowPresenter);
    }
    // A test's own presenter is kept.
    QvDialogPresenterInstall([](const QvDialogRequest&) { return 3; });
    QvInstallDialogWindowPresenter();
    EXPECT_EQ(installed(), nullptr);
    EXPECT_EQ(QvPresentDialog(QvDialogRequest{}), 3);
    QvDialogPresenterInstall(std::move(saved));
}

TEST_F(DialogWithDelegateTest, ScreenshotsOfFourDialogsLightAndDark)
{
    ScopedRecordingSoundPlayer player;
    struct Shot
    {
        QvAlertType type;
        std::optional<std::string> prompt;
        QvError code;
        const char* name;
    };
    const std::vector<Shot> shots = {
        {301, std::string("The data folder could not be made (error -2)"), -2, "dialog-301"},
        {205, std::string("2 jobs are still running. Quitting cancels them."), 0, "dialog-205"},
        {19, std::string("/media/card/A001_C003_0921XY/CLIPS/A001C003_210921_R1XY.mov is already in the list."), 0,
         "dialog-19"},
        {100, std::nullopt, 0, "dialog-100"},
    };
    for (const Shot& shot : shots) {
        QvDialogWindowController dialog(shot.type, shot.prompt, shot.code);
        dialog.show();
        EXPECT_EQ(mavrel::test::SaveScreenshots(&dialog, "dialogs", shot.name).size(), 2u) << shot.name;
    }
}

} // namespace
