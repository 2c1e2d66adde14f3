#pragma once
// The value of a tag text field as segments, and back. A value such as "Card_<JOB ID>_<YEAR>" is
// the text "Card_", the tag "JOB ID", the text "_" and the tag "YEAR". Splitting and joining are
// exact inverses for every text: an "<" that no ">" closes before the next "<" or the end stays
// text as typed, so opening and saving a value never changes it.

#include <QString>

#include <vector>

enum class QvTagTextFieldTagType : int
{
    kText = 0,
    kTag = 1
};

struct QvTagTextSegment
{
    QvTagTextFieldTagType type = QvTagTextFieldTagType::kText;
    QString text; // a tag's text without its angle brackets
    friend bool operator==(const QvTagTextSegment&, const QvTagTextSegment&) = default;
};

// The segments of a value, in order; an empty value has none.
std::vector<QvTagTextSegment> QvTagTextSplit(const QString& value);
// The value of segments: a tag as "<" + its text + ">", a text as it is.
QString QvTagTextJoin(const std::vector<QvTagTextSegment>& segments);

// The part between the first "<" and the first ">" after it; the text unchanged when there is no
// such pair ("<JOB ID>" gives "JOB ID", "<JOB" stays "<JOB").
QString QvTagTextStrip(const QString& text);
// A suggestion matches a typed filter when the filter is empty or the stripped suggestion begins
// with it, ignoring case.
bool QvTagTextMatches(const QString& suggestion, const QString& filter);
