// Top-level windows taking the palette of the application's appearance.

#include "shell/style/QvWindowAppearance.h"

#include "shell/AppearanceProvider.h"
#include "shell/style/QvAppearance.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

// Marks the windows whose palette comes from here, so a change can set it again.
constexpr const char* kFollowsAppearance = "qvFollowsAppearance";

// When the current name names no appearance, the window keeps the palette it has and is not
// marked, so a later appearance change passes it by as well.
void Apply(QWidget* window)
{
    if (const std::optional<QvNamedAppearance> appearance = QvNamedAppearance::named(QvCurrentAppearanceName())) {
        appearance->applyTo(window);
        window->setProperty(kFollowsAppearance, true);
    }
}

// It is a child of the application object and the context of its connection, so deleting it also
// ends the reaction to appearance changes.
class WindowAppearanceFollower : public QObject
{
public:
    explicit WindowAppearanceFollower(QObject* parent) : QObject(parent)
    {
        // Windows are picked by the mark rather than by WA_SetPalette, which a palette applied
        // here could itself have set; unmarked windows, such as those with their own palette, are
        // left alone.
        connect(&QvAppearanceProvider::shared(), &QvAppearanceProvider::appearanceChanged, this, [] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->property(kFollowsAppearance).toBool())
                    Apply(window);
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Every Show event in the application passes through here; only a window with no palette
        // set on it takes the appearance, and it does so each time it is shown.
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow() && !widget->testAttribute(Qt::WA_SetPalette))
                Apply(widget);
        }
        // The event is never consumed, so the window still shows normally.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// A QPointer becomes null once the follower is deleted, so a later call installs a new one;
// without a QApplication (a bare core application) nothing is installed and nullptr is returned.
QObject* QvFollowAppearanceInWindows()
{
    static QPointer<QObject> follower;
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (follower || application == nullptr)
        return follower;
    follower = new WindowAppearanceFollower(application);
    application->installEventFilter(follower);
    return follower;
}
