#pragma once
// What a user reads off a job page: its stacks (FormStackOf), a label's text without its markup, and the
// controls of the page's rows that could still be changed.

#include "support/qt/FormStackOf.h"

#include <string>
#include <vector>

class InfoStack;
class JobVC;
class QLabel;

namespace mavrel::test {

// The label's text as shown, its rich-text markup taken away.
std::string PlainText(const QLabel* label);

// The controls of the page's rows a user could still change, named "<row key>/<control>" (a stack's
// add button as "<stack name>/add").
std::vector<std::string> ChangeableControls(JobVC* page);

} // namespace mavrel::test
