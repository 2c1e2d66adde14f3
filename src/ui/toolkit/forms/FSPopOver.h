#pragma once
// The volume-details pop-over of a path row: the volume's name and icon, dates, capacity, free and
// used space, and the bytes the running jobs read, write and verify on it. While it is shown the
// back end streams the volume's details once a second (kUpdateFileSystemStackVolumePopover, on the
// stream's thread); the pop-over shows a delivery only when it is for its own volume. Closing it
// clears the delegate's showing flag (its FSPopOverVC content does), which ends the stream.
//
// Threads: a delivery is read whole into one value on the delivering thread; one queued step on the
// main thread then checks that the pop-over still exists and is shown, and displays that value.
// The delivering thread never waits for the main thread. Everything else runs on the main thread.

#include "foundation/QvError.h"
#include "ui/toolkit/Listener.h"
#include "ui/toolkit/QvPopover.h"
#include "ui/toolkit/forms/FSPopOverHost.h"
#include "ui/toolkit/forms/VolumeFigures.h"

#include <memory>
#include <string>
#include <utility>

class FSPopOverVC;
class InterfaceRequests;
class QAbstractButton;
class QLabel;
class QPushButton;
class QToolButton;
class QvView;

class FSPopOver : public QvPopover, public FSPopOverHost, public Listener
{
public:
    explicit FSPopOver(QWidget* owner = nullptr);
    ~FSPopOver() override;

    // Keeps the row's path, listens for deliveries, checks the controls, sets the static texts, opens
    // both sections and becomes semi-transient. 2000, 2078 or 2098 (the row reports them).
    [[nodiscard]] QvError setupWith(const std::string& volumePath) override;
    // Sets the delegate's showing flag, asks the bridge for the stream and shows the pop-over. 2027
    // without a path; the bridge's code when the stream cannot start (the flag is cleared again and
    // nothing is shown).
    [[nodiscard]] QvError showRelativeTo(const QRect& rectangle, QWidget* view, int preferredEdge) override;

    [[nodiscard]] QvError checkUIProperties() const;
    [[nodiscard]] QvError setStaticContent();
    // Extracts a delivery and displays it: 2145 for an empty one, the readers' codes; nothing
    // changes on an error. Displays at once on the main thread, else queued.
    [[nodiscard]] QvError setupUsing(const QvPlistValue& delivery);
    // Shows one delivery's figures: the icon (2082 when neither the volume's icon nor the standard
    // drive icon can be read; nothing changes then) and the twelve values.
    [[nodiscard]] QvError setDynamicContent(const QvVolumeFigures& figures);
    // Hides or shows the section of the button, giving back or taking its height from the spacing
    // below it. Other senders change nothing.
    void handleCollapse(QAbstractButton* sender);
    void handleShowInFinderButton();
    void handleDoneButton();

    std::string path() const;
    // The back end's requests the pop-over uses (the bridge unless a test gives another).
    InterfaceRequests* requests() const;
    void setRequests(InterfaceRequests* requests) { fRequests = requests; } // tests set this
    // The file the shown icon came from.
    const QString& volumeIconSource() const { return fVolumeIconSource; } // tests read this
    // The spacings below the general and the byte-activity sections (negative while collapsed).
    std::pair<int, int> spacings() const // tests read this
    {
        return {fFirstToSecondLineConstraint, fSecondLineToBottomConstraint};
    }

private:
    struct SharedPath;

    void buildContent();
    void applySpacings();

    InterfaceRequests* fRequests = nullptr;

    // The figures on screen and the file the icon came from.
    QvVolumeFigures fFigures;
    QString fVolumeIconSource;

    FSPopOverVC* fContent = nullptr;
    QvView* fGeneralInfoView = nullptr;
    QvView* fByteActivityView = nullptr;
    // The spacings below the general and the byte-activity sections.
    int fFirstToSecondLineConstraint = 12;
    int fSecondLineToBottomConstraint = 12;
    QLabel* fVolumeIcon = nullptr;
    QLabel* fVolumeName = nullptr;
    QLabel* fGeneralTitle = nullptr;
    QLabel* fByteTitle = nullptr;
    QLabel* fCreatedDateName = nullptr;
    QLabel* fCreatedDateValue = nullptr;
    QLabel* fModifiedDateName = nullptr;
    QLabel* fModifiedDateValue = nullptr;
    QLabel* fCapacityName = nullptr;
    QLabel* fCapacityValue = nullptr;
    QLabel* fAvailableSpaceName = nullptr;
    QLabel* fAvailableSpaceValue = nullptr;
    QLabel* fUsedSpaceName = nullptr;
    QLabel* fUsedSpaceValue = nullptr;
    QLabel* fBytesReadTitle = nullptr;
    QLabel* fBytesToReadTitle = nullptr;
    QLabel* fBytesWrittenTitle = nullptr;
    QLabel* fBytesToWriteTitle = nullptr;
    QLabel* fBytesVerifiedTitle = nullptr;
    QLabel* fBytesToVerifyTitle = nullptr;
    QLabel* fBytesReadValue = nullptr;
    QLabel* fBytesToReadValue = nullptr;
    QLabel* fBytesWrittenValue = nullptr;
    QLabel* fBytesToWriteValue = nullptr;
    QLabel* fBytesVerifiedValue = nullptr;
    QLabel* fBytesToVerifyValue = nullptr;
    QToolButton* fGeneralViewCollapseButton = nullptr;
    QToolButton* fByteViewCollapseButton = nullptr;
    QPushButton* fShowInFinderButton = nullptr;
    QPushButton* fDoneButton = nullptr;

    // The row's path, shared with the delivery handler, which runs on the stream's thread and must
    // not touch the pop-over itself there.
    std::shared_ptr<SharedPath> fPath;
    QWidget* fFirstToSecondLine = nullptr;
    QWidget* fSecondLineToBottom = nullptr;
};
