#include "shell/Squeegee.h"

#include "shell/AppearanceProvider.h"
#include "shell/DialogStyle.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

QPalette QvPaletteForAppearance(const QString& appearanceName)
{
    const std::optional<QvAppearanceProvider::Appearance> appearance = QvAppearanceProvider::parseName(appearanceName);
    const bool dark = appearance == QvAppearanceProvider::Appearance::kDarkAqua ||
                      appearance == QvAppearanceProvider::Appearance::kVibrantDark;
    QPalette palette = QApplication::style()->standardPalette();
    if (!dark)
        return palette;
    const QColor window(0x2b, 0x2b, 0x2d);
    const QColor text(0xeb, 0xeb, 0xed);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, QColor(0x1e, 0x1e, 0x1f));
        palette.setColor(group, QPalette::AlternateBase, window);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::Light, QColor(0x48, 0x48, 0x4a));
        palette.setColor(group, QPalette::Midlight, QColor(0x3a, 0x3a, 0x3c));
        palette.setColor(group, QPalette::Mid, QColor(0x2f, 0x2f, 0x31));
        palette.setColor(group, QPalette::Dark, QColor(0x1c, 0x1c, 0x1e));
        palette.setColor(group, QPalette::Shadow, Qt::black);
    }
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x82));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x82));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x82));
    palette.setColor(QPalette::Disabled, QPalette::Window, window);
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
    return palette;
}

QvError QvSqueegeeSetColor(QWidget* window, QWidget* view, bool hasAppDelegate)
{
    if (!hasAppDelegate)
        return kQvSqueegeeNoDelegate;
    if (view == nullptr)
        return kQvSqueegeeNoView;
    const std::optional<QColor> background = QvDialogWindowBackground();
    if (!background)
        return kQvSqueegeeNoColour;
    QPalette viewPalette = view->palette();
    viewPalette.setColor(QPalette::Window, *background);
    view->setPalette(viewPalette);
    view->setAutoFillBackground(true);
    view->update();
    QPalette windowPalette = window->palette();
    windowPalette.setColor(QPalette::Window, *background);
    window->setPalette(windowPalette);
    const std::optional<QString> appearance = QvDialogWindowAppearanceName();
    if (!appearance)
        return kQvSqueegeeNoAppearance;
    QPalette themed = QvPaletteForAppearance(*appearance);
    themed.setColor(QPalette::Window, *background);
    window->setPalette(themed);
    view->setPalette(themed);
    return kQvNoError;
}
