#pragma once
// The line a job's page shows under its title: the back end's words for why the job failed and what
// holds, what a cancel left, or the folder a card went to under another name (the job packet's
// "kJobResultFrameType"). Plain, wrapped text the user can select and copy. Main thread.

#include "foundation/QvError.h"
#include "platform/QvPlistValue.h"

#include <QLabel>

class JobResultLine : public QLabel
{
public:
    // Hidden until it has a line; `objectName` names it for tests.
    JobResultLine(const QString& objectName, const QMargins& margins, QWidget* parent);

    // The line of the job packet, hidden when the packet has none (or none at all is given).
    void showLineOf(const QvPlistValue* job);
    // "Helvetica" 13 in the page's title colour of the appearance now; 2078 without the font, 2074
    // without the colour.
    [[nodiscard]] QvError setColor();
};
