// The program's application object and its record of the last input.

#include "shell/QvApplication.h"

#include "platform/BuildInfo.h"
#include "shell/style/QvFocusRingStyle.h"

#include <clocale>

// Sees every event of the program before its receiver (an application-wide filter) and keeps only
// the kind of the last press.
class QvApplication::InputWatch : public QObject
{
public:
    using QObject::QObject;
    bool fLastWasKeyboard = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            fLastWasKeyboard = true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            fLastWasKeyboard = false;
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

QvApplication::QvApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setlocale(LC_NUMERIC, "C");
    setApplicationName(QStringLiteral("Mavrel"));
    setApplicationVersion(QString::fromUtf8(QvBuildVersionText()));
    setDesktopFileName(QString::fromUtf8(QvApplicationIdentifier()));
    setQuitOnLastWindowClosed(false);
    // The keyboard focus shows as a ring that stands out of every surface (the style's own frame
    // is too faint on the program's panels).
    setStyle(new QvFocusRingStyle);
    fInputWatch = new InputWatch(this);
    installEventFilter(fInputWatch);
}

bool QvApplication::lastInputWasKeyboard()
{
    const auto* application = qobject_cast<QvApplication*>(QCoreApplication::instance());
    return application != nullptr && application->fInputWatch->fLastWasKeyboard;
}
