#pragma once
// The job row's mark while its job waits for the user's answer to a naming conflict: a round amber
// badge with a question mark and, beside it, the words saying so, also its accessible name, so the
// row tells that it waits without the pop-over beside it being looked at (the question never takes
// the keyboard by itself). Drawn at the widget's own size and pixel ratio, the words in
// its font and its palette's text colour, cut with an ellipsis where the row is narrow. Main thread.

#include <QString>
#include <QWidget>

class JobQuestionMark : public QWidget
{
public:
    explicit JobQuestionMark(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return fText; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString fText;
};
