// The back-end root class: construction results and path helpers.

#include "foundation/QvObject.h"

#include "foundation/QvPathCodes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using mavrel::test::ScopedTempDir;
using mavrel::test::WriteFile;

// A derived object whose construction fails the way back-end objects report it.
class Failing : public QvObject
{
public:
    explicit Failing(QvError code) { QvErrorSet(fErrorRef, code); }
    void setError(QvError code) { *fErrorRef = code; }
};

TEST(QvObject, ConstructionResultTravelsThroughTheErrorField)
{
    EXPECT_EQ(QvObject().error(), kQvNoError);
    Failing failed(136);
    EXPECT_EQ(failed.error(), 136);

    // A copy refers to its own field, not to the original's.
    Failing copy = failed;
    copy.setError(7);
    EXPECT_EQ(copy.error(), 7);
    EXPECT_EQ(failed.error(), 136);
}

TEST(QvObject, PathHelpers)
{
    ScopedTempDir folder;
    WriteFile(folder / "clip.mov", "x");
    const QvObject object;
    EXPECT_TRUE(object.pathExists(folder / "clip.mov"));
    EXPECT_FALSE(object.pathExists(folder / "missing.mov"));

    QvError error = -99;
    EXPECT_EQ(object.evaluatePath(folder / "missing.mov", &error), folder / "missing.mov");
    EXPECT_EQ(error, kQvNoError);
    EXPECT_EQ(object.evaluatePath(folder / "clip.mov", &error), folder / "clip_1.mov");
    EXPECT_EQ(error, kQvNoError);
    EXPECT_EQ(object.evaluatePath("", &error), "");
    EXPECT_EQ(error, kQvPathNullOrEmpty);
}

} // namespace
