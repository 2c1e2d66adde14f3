// The owner of an abstract socket name, from the kernel's unix socket diagnostics.

#include "platform/AbstractNameHolder.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Every unix socket of this network namespace with its name and owner is asked for; the answer
// comes in parts of at most a page or so each.
constexpr size_t kAnswerBuffer = 64 * 1024;

struct DumpRequest
{
    nlmsghdr header;
    unix_diag_req request;
};

// The holder told by one socket's message, when it is bound to `name`; nothing otherwise.
bool MatchMessage(const nlmsghdr* message, const std::string& name, QvNameHolder& holder)
{
    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
        return false;
    const auto* socket = static_cast<const unix_diag_msg*>(NLMSG_DATA(message));
    int left = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(sizeof(unix_diag_msg)));
    const auto* attribute =
        reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(socket) + NLMSG_ALIGN(sizeof(unix_diag_msg)));
    bool named = false;
    bool owned = false;
    uint32_t uid = 0;
    for (; RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
        const auto* payload = static_cast<const char*>(RTA_DATA(attribute));
        const size_t length = RTA_PAYLOAD(attribute);
        if (attribute->rta_type == UNIX_DIAG_NAME) {
            named = length == name.size() + 1 && payload[0] == '\0' &&
                    std::memcmp(payload + 1, name.data(), name.size()) == 0;
        } else if (attribute->rta_type == UNIX_DIAG_UID && length >= sizeof uid) {
            std::memcpy(&uid, payload, sizeof uid);
            owned = true;
        }
    }
    if (!named)
        return false;
    if (owned) {
        holder.kind = QvNameHolder::Kind::kUser;
        holder.uid = static_cast<uid_t>(uid);
    } else {
        holder.kind = QvNameHolder::Kind::kUnknown;
        holder.failure = "the kernel does not tell a socket's owner";
    }
    return true;
}

QvNameHolder Unknown(const std::string& why)
{
    QvNameHolder holder;
    holder.failure = "the kernel's socket diagnostics cannot be asked: " + why;
    return holder;
}

} // namespace

QvNameHolder QvAbstractNameHolder(const std::string& name)
{
    const int diagnostics = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diagnostics < 0)
        return Unknown(std::strerror(errno));
    DumpRequest request = {};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.request.sdiag_family = AF_UNIX;
    request.request.udiag_states = ~0u;
    request.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_UID;
    if (::send(diagnostics, &request, sizeof request, 0) != static_cast<ssize_t>(sizeof request)) {
        const int error = errno;
        ::close(diagnostics);
        return Unknown(std::strerror(error));
    }
    // The whole dump is read, so the answer is one of its moment.
    QvNameHolder holder;
    holder.kind = QvNameHolder::Kind::kNobody;
    bool found = false;
    std::vector<char> buffer(kAnswerBuffer);
    for (;;) {
        const ssize_t received = ::recv(diagnostics, buffer.data(), buffer.size(), 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0) {
            const int error = received < 0 ? errno : EPROTO;
            ::close(diagnostics);
            return Unknown(std::strerror(error));
        }
        int left = static_cast<int>(received);
        for (auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_type == NLMSG_DONE) {
                ::close(diagnostics);
                return holder;
            }
            if (message->nlmsg_type == NLMSG_ERROR) {
                int error = EPROTO;
                if (message->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)))
                    error = -static_cast<const nlmsgerr*>(NLMSG_DATA(message))->error;
                ::close(diagnostics);
                return Unknown(std::strerror(error));
            }
            if (message->nlmsg_type == SOCK_DIAG_BY_FAMILY && !found)
                found = MatchMessage(message, name, holder);
        }
    }
}

std::string QvUserWords(uid_t uid)
{
    std::string words = "uid " + std::to_string(uid);
    passwd entry = {};
    passwd* found = nullptr;
    std::vector<char> buffer(16 * 1024);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != '\0')
        words += std::string(" (") + found->pw_name + ")";
    return words;
}
