#pragma once
// The content of the volume-details pop-over. Its disappearance, however the pop-over closes, ends
// the back end's once-a-second volume-details reports.

#include "ui/toolkit/QvViewController.h"

inline constexpr const char* kFSPopOverVCIdentifier = "FSPopOverVC";

class FSPopOverVC : public QvViewController
{
public:
    explicit FSPopOverVC(QWidget* parent = nullptr);
    // The root view the volume-details pop-over fills, made at the first call.
    QvView* detailsView();
    void viewWillDisappear() override;
};
