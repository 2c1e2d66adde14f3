// A tag text value split into segments and joined back.

#include "ui/toolkit/tagtext/QvTagTextSegments.h"

// Walks the value once, collecting characters in `buffer`. Each "<" flushes the buffer as text and
// opens a possible tag; each ">" closes the buffer as a tag when a "<" opened it, else as text. A
// trace of "a<b<c>d" gives the text "a", the text "<b", the tag "c" and the text "d".
std::vector<QvTagTextSegment> QvTagTextSplit(const QString& value)
{
    std::vector<QvTagTextSegment> segments;
    QString buffer;
    bool inTag = false;
    for (const QChar character : value) {
        if (character == u'<') {
            // An open tag that another "<" interrupts was never a tag: it stays text as typed.
            if (!buffer.isEmpty()) {
                segments.push_back({QvTagTextFieldTagType::kText, buffer});
            }
            buffer.clear();
            inTag = true;
        }
        buffer.append(character);
        if (character == u'>') {
            if (inTag) {
                segments.push_back({QvTagTextFieldTagType::kTag, QvTagTextStrip(buffer)});
            } else {
                segments.push_back({QvTagTextFieldTagType::kText, buffer});
            }
            buffer.clear();
            inTag = false;
        }
    }
    // Whatever follows the last ">", including an unclosed "<", ends as one text.
    if (!buffer.isEmpty()) {
        segments.push_back({QvTagTextFieldTagType::kText, buffer});
    }
    return segments;
}

QString QvTagTextJoin(const std::vector<QvTagTextSegment>& segments)
{
    QString value;
    for (const QvTagTextSegment& segment : segments) {
        if (segment.type == QvTagTextFieldTagType::kTag) {
            value += u'<' + segment.text + u'>';
        } else {
            value += segment.text;
        }
    }
    return value;
}

// Only the first pair counts: "a<b>c<d>" gives "b".
QString QvTagTextStrip(const QString& text)
{
    const qsizetype open = text.indexOf(u'<');
    if (open < 0) {
        return text;
    }
    const qsizetype close = text.indexOf(u'>', open + 1);
    if (close < 0) {
        return text;
    }
    return text.mid(open + 1, close - open - 1);
}

// The suggestion "<YEAR>" with the filter "ye" strips to "YEAR" and matches.
bool QvTagTextMatches(const QString& suggestion, const QString& filter)
{
    return filter.isEmpty() || QvTagTextStrip(suggestion).toLower().startsWith(filter.toLower());
}
