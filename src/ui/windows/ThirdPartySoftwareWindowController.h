#pragma once
// The software-licences window: the notices of the libraries the program links, read-only and
// selectable. The notices are assembled by the build from the Debian copyright files of those
// libraries into the resources folder ("licences/Notices.txt"). Made on the first request and kept
// for the rest of the run; closing only hides it.

#include "foundation/QvError.h"
#include "shell/Squeegee.h"
#include "ui/toolkit/QvView.h"
#include "ui/toolkit/QvWindowController.h"
#include "ui/toolkit/UiErrors.h"

#include <QPointer>
#include <QString>

class QPlainTextEdit;
class ThirdPartySoftwareWindowController;

class ThirdPartySoftwareView : public QvView
{
public:
    explicit ThirdPartySoftwareView(QWidget* parent = nullptr);

    void setThirdPartySoftwareWindowController(ThirdPartySoftwareWindowController* controller)
    {
        fThirdPartySoftwareWindowController = controller;
    }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<ThirdPartySoftwareWindowController> fThirdPartySoftwareWindowController;
};

class ThirdPartySoftwareWindowController : public QvWindowController, public Squeegee
{
public:
    explicit ThirdPartySoftwareWindowController(QWidget* parent = nullptr);

    // The notices text of the resources folder; none when it cannot be read.
    static std::optional<QString> noticesText();

    void windowDidLoad();
    [[nodiscard]] QvError setWindowTitle();
    [[nodiscard]] QvError setWindowColor();
    [[nodiscard]] QvError setupContent();
    [[nodiscard]] QvError setColor() override;

    [[nodiscard]] QvError loadError() const { return fLoadError; }

private:
    QvView* fView = nullptr;
    ThirdPartySoftwareView* fThirdPartySoftwareView = nullptr;
    QPlainTextEdit* fContent = nullptr;

    QvError fLoadError = kQvNoError;
};
