#pragma once
// The text field of the forms: frameless on its panel, so it shows the focus ring of the program's
// drawn controls while it has the keyboard (a caret alone is easily missed). Main thread.

#include <QLineEdit>

class QvTextField : public QLineEdit
{
public:
    explicit QvTextField(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
