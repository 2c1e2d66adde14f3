/*
 * Sets the window badge to the dialog image of that name, or reports kQvImageNotFound when none
 * exists.
 */
#include "shell/ZELDialagWindowWrapper.h"

#include "shell/DialogStyle.h"

#include <QLabel>

QvError ZELDialagWindowWrapper::setWindowBadgeImageWithName(const QString& name)
{
    const std::optional<QPixmap> image = QvDialogImageNamed(name);
    if (!image)
        return kQvImageNotFound;
    fWindowBadgePtr->setPixmap(*image);
    return kQvNoError;
}
