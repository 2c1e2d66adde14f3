#pragma once
// Tool tips of names and paths: Qt draws a tool tip that looks like markup as rich text, so a card
// named "<b>Card</b> &amp; 100%s" would show as a bold "Card & 100%s". These texts are plain, whatever
// characters they hold.

#include <QString>

// The text as a tool tip shows it, character for character, on one line per line of the text.
QString QvPlainToolTip(const QString& text);
