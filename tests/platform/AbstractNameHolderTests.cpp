// Who holds an abstract socket name, as the kernel's socket diagnostics tell it.

#include "platform/AbstractNameHolder.h"
#include "platform/UserRuntimeFolder.h"
#include "support/NameOfAnotherUser.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace {

TEST(AbstractNameHolder, TellsTheUserWhoHoldsANameAndNobodyForAFreeOne)
{
    // The process id goes into the name so that concurrent runs of this test bind different names.
    const std::string name = QvUserAbstractName("holder-" + std::to_string(::getpid()));
    EXPECT_EQ(QvAbstractNameHolder(name).kind, QvNameHolder::Kind::kNobody);
    // A negative result means the bind failed, so the checks below would have nothing to find.
    const int own = mavrel::test::BindAbstractName(name);
    ASSERT_GE(own, 0);
    QvNameHolder holder = QvAbstractNameHolder(name);
    EXPECT_EQ(holder.kind, QvNameHolder::Kind::kUser) << holder.failure;
    EXPECT_EQ(holder.uid, ::geteuid());
    // A name that only begins like it is another name.
    EXPECT_EQ(QvAbstractNameHolder(name + "-longer").kind, QvNameHolder::Kind::kNobody);
    // A name one character longer and one character shorter both give nobody, so a holder is
    // matched on the whole name and never on a prefix.
    EXPECT_EQ(QvAbstractNameHolder(name.substr(0, name.size() - 1)).kind, QvNameHolder::Kind::kNobody);
    ::close(own);
    // Closing the only bound socket frees the name at once.
    EXPECT_EQ(QvAbstractNameHolder(name).kind, QvNameHolder::Kind::kNobody) << "the name goes with its socket";

    // The rest needs a second user, and taking one on requires running as root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's hold needs root to drop to that user";
    const uid_t nobody = mavrel::test::NobodyUid();
    mavrel::test::NameOfAnotherUser other(name, nobody);
    ASSERT_TRUE(other.held());
    holder = QvAbstractNameHolder(name);
    EXPECT_EQ(holder.kind, QvNameHolder::Kind::kUser) << holder.failure;
    // The reported uid is the other user's and not ours.
    EXPECT_EQ(holder.uid, nobody);
}

TEST(AbstractNameHolder, AUserIsNamedWhereTheSystemKnowsTheName)
{
    EXPECT_EQ(QvUserWords(0), "uid 0 (root)");
    // A uid with no known user name gets the number alone, with no parentheses.
    EXPECT_EQ(QvUserWords(3999999999u), "uid 3999999999");
}

} // namespace
