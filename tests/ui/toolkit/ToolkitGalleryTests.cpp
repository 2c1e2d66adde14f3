// Pictures of the common controls on a stack page, in light and dark, for a person to look at; the
// dark one is darker and every text fits its control.

#include "shell/style/QvImages.h"
#include "support/qt/PictureChecks.h"
#include "support/qt/Screenshots.h"
#include "ui/toolkit/QvBox.h"
#include "ui/toolkit/QvPopUpButton.h"
#include "ui/toolkit/QvScroller.h"
#include "ui/toolkit/QvSwitch.h"
#include "ui/toolkit/QvTableView.h"
#include "ui/toolkit/QvView.h"
#include "ui/toolkit/QvViewController.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

// A stack page whose root view holds a grid: a title across row 0, a box, a pop-up with a choice
// made, a disabled pop-up, one switch on and one off, a line edit and a six-row table across the
// bottom row, sized 420×360.
class GalleryPage : public QvStackViewController
{
public:
    GalleryPage()
    {
        // The root view has to exist first, because fView parents the grid and every control added
        // below.
        makeRootView();
        auto* grid = new QGridLayout(fView);
        fPageTitle = new QLabel(QStringLiteral("Controls"), fView);
        grid->addWidget(fPageTitle, 0, 0, 1, 2);
        box = new QvBox(fView);
        box->setMinimumSize(160, 60);
        grid->addWidget(box, 1, 0);
        auto* popUp = new QvPopUpButton(fView);
        popUp->setHeading(QStringLiteral("Checksum"));
        popUp->addItems({QStringLiteral("xxHash-64"), QStringLiteral("MD5")});
        // Index 1 selects the second item, "MD5", so the picture shows a choice other than the
        // first.
        popUp->setCurrentIndex(1);
        grid->addWidget(popUp, 1, 1);
        auto* disabled = new QvPopUpButton(fView);
        disabled->setHeading(QStringLiteral("Disabled"));
        disabled->setEnabled(false);
        grid->addWidget(disabled, 2, 1);
        auto* on = new QvSwitch(fView);
        on->setChecked(true);
        grid->addWidget(on, 2, 0);
        grid->addWidget(new QvSwitch(fView), 3, 0);
        grid->addWidget(new QLineEdit(QStringLiteral("Card_A001"), fView), 3, 1);
        table = new QvTableView(fView);
        // The table's vertical bar is replaced with a QvScroller, so the scroller appears in the
        // pictures along with the other controls.
        table->setVerticalScrollBar(new QvScroller(Qt::Vertical));
        table->setMinimumHeight(120);
        for (int index = 0; index < 6; ++index)
            table->appendRow(QString::number(index), new QLabel(QStringLiteral("  Row %1").arg(index)));
        grid->addWidget(table, 4, 0, 1, 2);
        resize(420, 360);
    }
    // Colours the page through the base class first and recolours the box only when that returns
    // 0; a non-zero error skips the box and is passed back unchanged.
    QvError setColor() override
    {
        const QvError error = QvStackViewController::setColor();
        if (error == 0)
            box->setColor();
        return error;
    }
    // Kept as a member so setColor can reach the box after construction.
    QvBox* box = nullptr;
    QvTableView* table = nullptr;
};

TEST(ToolkitGallery, ControlsInBothAppearances)
{
    GalleryPage page;
    page.show();
    // SaveScreenshots returns the paths it wrote, and ExpectReadablePictures checks those files
    // against the page.
    const std::vector<std::string> files = mavrel::test::SaveScreenshots(&page, "ui", "ToolkitControls");
    mavrel::test::ExpectReadablePictures(&page, files);
}

} // namespace
