#pragma once
// The About window: logo, copyright line (from the information list), version, the support and web
// links and the build information. Filling stops at the first failure and the window shows what was
// filled before (the code goes to the debug log). At most one exists; the delegate forgets it when
// it closes.

#include "foundation/QvError.h"
#include "ui/toolkit/QvView.h"
#include "ui/toolkit/QvWindowController.h"
#include "ui/toolkit/UiErrors.h"

#include <QPushButton>
#include <QString>

#include <functional>
#include <string>

class QLabel;
class QPlainTextEdit;

// The logo: a button that never shows a pressed state.
class QvLogo : public QPushButton
{
public:
    explicit QvLogo(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The build information: four lines in a read-only text view.
class BuildInfoVC : public QWidget
{
public:
    explicit BuildInfoVC(QWidget* parent = nullptr);

    // The machine's name as shown; "" reads "Unknown". Tests replace it.
    static std::function<QString()>& hostNameSource();
    static QString buildText();

    void viewWillAppear();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* fDescription = nullptr;
};

class AboutWindowController : public QvWindowController
{
public:
    static constexpr const char* kNibName = "About";

    explicit AboutWindowController(QWidget* parent = nullptr);

    void windowDidLoad();
    [[nodiscard]] QvError setWindowColor();
    [[nodiscard]] QvError setCopyrightStatement();
    [[nodiscard]] QvError setVersionDescription();
    [[nodiscard]] QvError setupLinks();
    void handleSupportLinkPress();
    void handleWebsitePress();

    // The addresses the links open: the build settings, or the page shipped with the program.
    static std::string supportAddress();
    static std::string websiteAddress();

    // The code that ended filling the window (0 when all of it was filled).
    [[nodiscard]] QvError loadError() const { return fLoadError; }

private:
    QvView* fView = nullptr;
    QvLogo* fLogo = nullptr;
    QLabel* fCopyrightText = nullptr;
    QLabel* fVersionDescription = nullptr;
    QPushButton* fSupportLink = nullptr;
    QPushButton* fWebsiteLink = nullptr;
    BuildInfoVC* fBuildInfo = nullptr;

    QvError fLoadError = kQvNoError;
};
