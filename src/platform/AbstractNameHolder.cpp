// The owner of an abstract socket name, from the kernel's unix socket diagnostics.

#include "platform/AbstractNameHolder.h"

#include <dirent.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Every unix socket of this network namespace with its name and owner is asked for; the answer
// comes in parts of at most a page or so each.
constexpr size_t kAnswerBuffer = 64 * 1024;

// Header and request sit together so that a single send carries the whole message. Its length is
// the size of both.
struct DumpRequest
{
    nlmsghdr header;
    unix_diag_req request;
};

// The holder told by one socket's message, when it is bound to `name`; nothing otherwise.
bool MatchMessage(const nlmsghdr* message, const std::string& name, QvNameHolder& holder)
{
    // A message too short to hold the fixed socket record is skipped as not matching.
    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
        return false;
    const auto* socket = static_cast<const unix_diag_msg*>(NLMSG_DATA(message));
    // `left` counts only the attribute bytes after the aligned fixed record, which bounds the
    // `RTA_OK` walk.
    int left = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(sizeof(unix_diag_msg)));
    const auto* attribute =
        reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(socket) + NLMSG_ALIGN(sizeof(unix_diag_msg)));
    bool named = false;
    bool owned = false;
    uint32_t uid = 0;
    for (; RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
        const auto* payload = static_cast<const char*>(RTA_DATA(attribute));
        const size_t length = RTA_PAYLOAD(attribute);
        // An abstract name is reported as a zero byte followed by the name, with no terminator.
        // For example, "qv" must arrive as the 3 bytes "\0qv". A filesystem path or a longer name
        // does not match.
        if (attribute->rta_type == UNIX_DIAG_NAME) {
            named = length == name.size() + 1 && payload[0] == '\0' &&
                    std::memcmp(payload + 1, name.data(), name.size()) == 0;
        } else if (attribute->rta_type == UNIX_DIAG_UID && length >= sizeof uid) {
            std::memcpy(&uid, payload, sizeof uid);
            owned = true;
        }
    }
    // For a socket with another name, the holder is left untouched.
    if (!named)
        return false;
    holder.inode = static_cast<ino_t>(socket->udiag_ino);
    if (owned) {
        holder.kind = QvNameHolder::Kind::kUser;
        holder.uid = static_cast<uid_t>(uid);
    } else {
        holder.kind = QvNameHolder::Kind::kUnknown;
        holder.failure = "the kernel does not tell a socket's owner";
    }
    return true;
}

// The processes this one may look into that hold the socket of `inode`: "4242 (python3)" each.
std::vector<std::string> ProcessesHolding(ino_t inode)
{
    // Scans every numeric entry in /proc for a descriptor whose link reads "socket:[inode]". For
    // example, inode 12345 gives "socket:[12345]". Processes whose fd folder cannot be opened are
    // passed over.
    std::vector<std::string> found;
    const std::string socket = "socket:[" + std::to_string(inode) + "]";
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr)
        return found;
    while (const dirent* process = ::readdir(processes)) {
        const std::string pid = process->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string folder = "/proc/" + pid + "/fd";
        DIR* descriptors = ::opendir(folder.c_str());
        if (descriptors == nullptr)
            continue; // another user's, or gone
        bool holds = false;
        while (const dirent* descriptor = ::readdir(descriptors)) {
            char target[64];
            const std::string link = folder + "/" + descriptor->d_name;
            // `readlink` writes no terminator, so the link is compared by its returned length and
            // bytes.
            const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
            if (length == static_cast<ssize_t>(socket.size()) &&
                socket.compare(0, socket.size(), target, length) == 0) {
                holds = true;
                break;
            }
        }
        ::closedir(descriptors);
        if (!holds)
            continue;
        std::string command;
        // The "e" mode opens the comm file close-on-exec.
        if (std::FILE* comm = std::fopen(("/proc/" + pid + "/comm").c_str(), "re")) {
            char line[64] = {};
            if (std::fgets(line, sizeof line, comm) != nullptr)
                command = line;
            std::fclose(comm);
        }
        if (!command.empty() && command.back() == '\n')
            command.pop_back();
        // Without a readable command name, the entry is the bare process ID.
        found.push_back(command.empty() ? pid : pid + " (" + command + ")");
    }
    ::closedir(processes);
    return found;
}

// Wraps a failed netlink step into a holder whose failure text says the diagnostics could not be
// asked.
QvNameHolder Unknown(const std::string& why)
{
    QvNameHolder holder;
    holder.failure = "the kernel's socket diagnostics cannot be asked: " + why;
    return holder;
}

} // namespace

// Asks the kernel over NETLINK_SOCK_DIAG for every unix socket in every state, with its name and
// UID, and reads the dump until `NLMSG_DONE`. If no socket carries the name, the holder returned
// has kind `kNobody`.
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
    // All state bits are set, so listening, connected and unbound sockets are all reported.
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
    // Only the first matching socket is recorded. Later messages are still read so that the dump
    // runs to its end.
    bool found = false;
    std::vector<char> buffer(kAnswerBuffer);
    for (;;) {
        const ssize_t received = ::recv(diagnostics, buffer.data(), buffer.size(), 0);
        if (received < 0 && errno == EINTR)
            continue;
        // A zero-length read before `NLMSG_DONE` is reported as `EPROTO`.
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
                // The kernel reports a negative errno, which is negated here. An error message too
                // short to hold it falls back to `EPROTO`.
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

// Gives "uid N", with the account name in parentheses when the lookup succeeds and returns a
// nonempty name. Any lookup failure leaves just the number.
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

// Builds one sentence from the holder's kind. For example, holding processes "4242 (python3)" and
// "4300" give "@name is held by processes 4242 (python3) and 4300 of this user". Three processes
// are joined as "a, b and c".
std::string QvNameHeldWords(const std::string& name, const QvNameHolder& holder)
{
    const std::string held = "@" + name + " is held";
    if (holder.kind == QvNameHolder::Kind::kNobody)
        return held + ", though the kernel lists no holder of it";
    if (holder.kind != QvNameHolder::Kind::kUser)
        return held + ", and the kernel cannot tell by whom (" + holder.failure + ")";
    // For a socket owned by another user, processes are not searched and only the owner is named.
    if (holder.uid != ::geteuid())
        return held + " by another user, " + QvUserWords(holder.uid);
    const std::vector<std::string> processes =
        holder.inode != 0 ? ProcessesHolding(holder.inode) : std::vector<std::string>();
    if (processes.empty())
        return held + " by a process of this user";
    std::string words = held + (processes.size() == 1 ? " by process " : " by processes ");
    for (size_t i = 0; i < processes.size(); ++i)
        words += (i == 0 ? "" : i + 1 == processes.size() ? " and " : ", ") + processes[i];
    return words + " of this user";
}
