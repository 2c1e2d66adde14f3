#pragma once
// What a person looks for in the pictures of a page: the dark picture is darker than the light one,
// and no text is wider than the control that shows it.

#include <string>
#include <vector>

class QWidget;

namespace mavrel::test {

// The mean lightness (0 to 255) of a picture file; -1 when it cannot be read.
double MeanLightness(const std::string& file);

// The visible labels and push buttons under `root` (itself included) whose one-line text is wider
// than their contents, each as "<class> '<text>': <text width> > <contents width>". Word-wrapped
// labels and texts with several lines are left out: they are laid out on more than one line.
std::vector<std::string> TextsWiderThanTheirControls(QWidget* root);

// Both checks on the two pictures SaveScreenshots wrote for `widget` (light first, then dark): a
// failure for each that does not hold.
void ExpectReadablePictures(QWidget* widget, const std::vector<std::string>& files);

} // namespace mavrel::test
