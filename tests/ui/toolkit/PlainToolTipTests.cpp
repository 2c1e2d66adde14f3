// Tool tips of names and paths show their text as it is, whatever characters it holds.

#include "ui/toolkit/PlainToolTip.h"

#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// What a tool tip shows for its text: Qt draws a text that might be markup as rich text.
QString Shown(const QString& tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

TEST(PlainToolTip, EveryTextShowsAsItIs)
{
    const char* const texts[] = {
        "CARD_A",
        "/media/SHUTTLE/DAY1/A001.mov",
        "<b>Card</b> &amp; 100%s",
        "/media/<i>x</i>/clip.mov",
        "A & B <C>",
        "Passed, but <b>SHUTTLE</b> did not receive its MHL file\n(/media/<b>SHUTTLE</b>)",
        "  two  spaces  ",
        "",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const QString original = QString::fromUtf8(text);
        EXPECT_EQ(Shown(QvPlainToolTip(original)), original);
    }
    // A text Qt shows as it is anyway is left alone.
    EXPECT_EQ(QvPlainToolTip(QStringLiteral("A & B")), QStringLiteral("A & B"));
}

} // namespace
