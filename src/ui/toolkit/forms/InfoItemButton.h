#pragma once
// The button of a form row (the browse button of a descriptive path), drawn as a plain push button.

#include <QPushButton>

class InfoItemButton : public QPushButton
{
public:
    using QPushButton::QPushButton;
};
