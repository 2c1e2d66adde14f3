#pragma once
// A header band in the program's blue, a little lighter in the dark appearance.

#include "shell/LightDarkModeColor.h"

#include <QWidget>

#include <memory>

class ZEL_WindowHeaderView : public QWidget
{
    Q_OBJECT
public:
    explicit ZEL_WindowHeaderView(QWidget* parent = nullptr);
    ~ZEL_WindowHeaderView() override;

    // The colour the next paint uses.
    QColor currentColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<LightDarkModeColor> fViewBackgroundColorPtr;
};
