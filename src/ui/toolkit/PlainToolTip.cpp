// Tool tips that show their text as it is.

#include "ui/toolkit/PlainToolTip.h"

#include <QTextDocument>

QString QvPlainToolTip(const QString& text)
{
    // Qt reads a tool tip as plain text unless it might be markup; only then is it escaped, kept on
    // its lines as a plain tool tip keeps them.
    if (!Qt::mightBeRichText(text))
        return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}
