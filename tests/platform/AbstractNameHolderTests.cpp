// Who holds an abstract socket name, as the kernel's socket diagnostics tell it.

#include "platform/AbstractNameHolder.h"
#include "platform/UserRuntimeFolder.h"
#include "support/NameOfAnotherUser.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace {

// A socket of this process bound to `name`; -1 when it cannot be.
int BindHere(const std::string& name)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

TEST(AbstractNameHolder, TellsTheUserWhoHoldsANameAndNobodyForAFreeOne)
{
    const std::string name = QvUserAbstractName("holder-" + std::to_string(::getpid()));
    EXPECT_EQ(QvAbstractNameHolder(name).kind, QvNameHolder::Kind::kNobody);
    const int own = BindHere(name);
    ASSERT_GE(own, 0);
    QvNameHolder holder = QvAbstractNameHolder(name);
    EXPECT_EQ(holder.kind, QvNameHolder::Kind::kUser) << holder.failure;
    EXPECT_EQ(holder.uid, ::geteuid());
    // A name that only begins like it is another name.
    EXPECT_EQ(QvAbstractNameHolder(name + "-longer").kind, QvNameHolder::Kind::kNobody);
    EXPECT_EQ(QvAbstractNameHolder(name.substr(0, name.size() - 1)).kind, QvNameHolder::Kind::kNobody);
    ::close(own);
    EXPECT_EQ(QvAbstractNameHolder(name).kind, QvNameHolder::Kind::kNobody) << "the name goes with its socket";

    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's hold needs root to drop to that user";
    const uid_t nobody = mavrel::test::NobodyUid();
    mavrel::test::NameOfAnotherUser other(name, nobody);
    ASSERT_TRUE(other.held());
    holder = QvAbstractNameHolder(name);
    EXPECT_EQ(holder.kind, QvNameHolder::Kind::kUser) << holder.failure;
    EXPECT_EQ(holder.uid, nobody);
}

TEST(AbstractNameHolder, AUserIsNamedWhereTheSystemKnowsTheName)
{
    EXPECT_EQ(QvUserWords(0), "uid 0 (root)");
    EXPECT_EQ(QvUserWords(3999999999u), "uid 3999999999");
}

} // namespace
