// The check of a bus address on a plain socket of our own before Qt D-Bus is given it.

#include "platform/DesktopBusProbe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// What the bus may send before its answer to Hello is complete; a larger answer is no bus's.
constexpr size_t kMaximumAnswerBytes = 65536;
// Pause between connect attempts while the listening socket's queue is full, so the retry loop in
// Probe::connect sleeps instead of spinning until the deadline.
constexpr auto kBusyRetryPause = std::chrono::milliseconds(20);

// One ';'-separated entry of an address, as ParseEntry splits it. A key given twice keeps its last
// value, and values are stored already unescaped.
struct Entry
{
    std::string text; // the entry as written
    std::string transport;
    std::map<std::string, std::string> values;
};

// A value without its %-escapes; false for a broken escape.
bool Unescape(const std::string& text, std::string& value)
{
    value.clear();
    for (size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '%') {
            value.push_back(text[index]);
            continue;
        }
        // An escape needs two characters after the '%'. For "a%4" (size 3) at index 1, 1 + 2 >= 3
        // rejects it, while "%41" at index 0 passes.
        if (index + 2 >= text.size())
            return false;
        unsigned byte = 0;
        const char* first = text.data() + index + 1;
        // Exactly two hex digits must be consumed: "%2F" gives '/', while "%G1" or "%4" followed
        // by a non-digit fails on `end`.
        const auto [end, error] = std::from_chars(first, first + 2, byte, 16);
        if (error != std::errc() || end != first + 2)
            return false;
        value.push_back(static_cast<char>(byte));
        // Skips the two digits; the loop's own increment steps past the '%'.
        index += 2;
    }
    return true;
}

// Keeps empty parts: "a;;b" gives "a", "", "b", and "" gives one empty part, so callers must skip
// or reject empties themselves.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// The entry, or false with the reason.
bool ParseEntry(const std::string& text, Entry& entry, std::string& reason)
{
    entry.text = text;
    const size_t colon = text.find(':');
    // A missing or empty transport ("path=/x" or ":path=/x") is refused before any key is read.
    if (colon == std::string::npos || colon == 0) {
        reason = "'" + text + "' is not a bus address";
        return false;
    }
    entry.transport = text.substr(0, colon);
    const std::string rest = text.substr(colon + 1);
    // "unix:" parses with no keys; the probe then fails it with "no socket path or name".
    if (rest.empty())
        return true;
    for (const std::string& pair : Split(rest, ',')) {
        const size_t equals = pair.find('=');
        std::string value;
        // Every pair needs a non-empty key and a well-formed value, so a trailing ',' (an empty
        // pair) fails the whole entry.
        if (equals == std::string::npos || equals == 0 || !Unescape(pair.substr(equals + 1), value)) {
            reason = "'" + text + "' is not a bus address";
            return false;
        }
        entry.values[pair.substr(0, equals)] = value;
    }
    return true;
}

// Owns one non-blocking, close-on-exec Unix stream socket and closes it on destruction. A failed
// socket() leaves a negative descriptor, which ProbeEntry checks before use.
class Socket
{
public:
    Socket() : fDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
    ~Socket()
    {
        if (fDescriptor >= 0)
            ::close(fDescriptor);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int descriptor() const { return fDescriptor; }

private:
    int fDescriptor;
};

// Clamps to 0 because poll treats a negative timeout as waiting forever. Truncation to whole
// milliseconds also makes the last sub-millisecond count as no time left.
int MillisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the event on the socket until the deadline; false when it did not come.
bool WaitFor(int descriptor, short event, Clock::time_point deadline)
{
    for (;;) {
        pollfd entry = {descriptor, event, 0};
        // The remaining time is recomputed on each EINTR retry, so interruptions never stretch the
        // wait past the deadline.
        const int ready = ::poll(&entry, 1, MillisecondsLeft(deadline));
        if (ready > 0)
            return true;
        // revents is not inspected, so an error or hang-up also counts as ready. The next send,
        // recv or getsockopt then reports it.
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Runs one connection attempt on a borrowed descriptor against a fixed deadline. Every failure
// writes its text into the caller's `reason` through the stored reference, so that string must
// outlive the Probe. Bytes received but not yet consumed stay in fReceived between calls.
class Probe
{
public:
    Probe(int descriptor, Clock::time_point deadline, std::string& reason)
        : fDescriptor(descriptor), fDeadline(deadline), fReason(reason)
    {
    }

    bool connect(const Entry& entry)
    {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        socklen_t length = 0;
        // When both keys are present, path wins over abstract.
        const auto path = entry.values.find("path");
        const auto abstract = entry.values.find("abstract");
        if (path != entry.values.end()) {
            // The `>=` leaves room for the terminating NUL, which the zeroed address already
            // holds; the length on the next lines counts that NUL.
            if (path->second.empty() || path->second.size() >= sizeof address.sun_path)
                return fail("the socket path does not fit a socket address");
            std::memcpy(address.sun_path, path->second.data(), path->second.size());
            length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path->second.size() + 1);
        } else if (abstract != entry.values.end()) {
            if (abstract->second.size() + 1 > sizeof address.sun_path)
                return fail("the socket name does not fit a socket address");
            // Byte 0 stays NUL (from the zero initialisation), marking the abstract namespace. The
            // length then counts exactly the name's bytes with no terminator, and an empty name is
            // allowed.
            std::memcpy(address.sun_path + 1, abstract->second.data(), abstract->second.size());
            length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstract->second.size());
        } else {
            return fail("no socket path or name");
        }
        for (;;) {
            if (::connect(fDescriptor, reinterpret_cast<const sockaddr*>(&address), length) == 0)
                return fConnected = true;
            if (errno == EINTR)
                continue;
            if (errno == EINPROGRESS) {
                if (!WaitFor(fDescriptor, POLLOUT, fDeadline))
                    return noAnswer();
                int error = 0;
                socklen_t size = sizeof error;
                // The connect that was in progress finished, but its outcome only shows in
                // SO_ERROR. When getsockopt itself fails, `error` is still 0 and errno is reported
                // instead.
                if (::getsockopt(fDescriptor, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
                    return fail(std::string("cannot connect: ") + std::strerror(error != 0 ? error : errno));
                return fConnected = true;
            }
            // A full queue of connections that nobody takes: try again while there is time.
            if (errno == EAGAIN) {
                if (MillisecondsLeft(fDeadline) == 0) {
                    // Counting this as reached makes ProbeEntry report the entry as reached but
                    // silent.
                    fConnected = true; // there, and silent
                    return noAnswer();
                }
                std::this_thread::sleep_for(kBusyRetryPause);
                continue;
            }
            return fail(std::string("cannot connect: ") + std::strerror(errno));
        }
    }

    bool send(const std::string& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            // MSG_NOSIGNAL turns a peer that closed into EPIPE here, instead of a SIGPIPE for the
            // process.
            const ssize_t count = ::send(fDescriptor, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (count > 0) {
                sent += static_cast<size_t>(count);
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!WaitFor(fDescriptor, POLLOUT, fDeadline))
                    return noAnswer();
                continue;
            }
            return fail(std::string("cannot write: ") + std::strerror(errno));
        }
        return true;
    }

    // Reads until the buffer holds at least `size` bytes.
    bool receive(size_t size)
    {
        // Reads in 4096-byte chunks, so it may take more than `size`. The surplus stays in
        // fReceived for the next receiveLine or receiveHelloAnswer.
        char chunk[4096];
        while (fReceived.size() < size) {
            const ssize_t count = ::recv(fDescriptor, chunk, sizeof chunk, 0);
            if (count > 0) {
                fReceived.append(chunk, static_cast<size_t>(count));
                continue;
            }
            if (count == 0)
                return fail("the bus closed the connection");
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!WaitFor(fDescriptor, POLLIN, fDeadline))
                    return noAnswer();
                continue;
            }
            return fail(std::string("cannot read: ") + std::strerror(errno));
        }
        return true;
    }

    // One line of the authentication dialogue, without its "\r\n".
    bool receiveLine(std::string& line)
    {
        for (;;) {
            const size_t end = fReceived.find("\r\n");
            if (end != std::string::npos) {
                line = fReceived.substr(0, end);
                // Drops the line and its "\r\n". Anything after it, such as the start of the Hello
                // answer, stays buffered.
                fReceived.erase(0, end + 2);
                return true;
            }
            if (fReceived.size() > kMaximumAnswerBytes)
                return fail("the bus answered something that is no D-Bus");
            // Asking for one byte more than held makes each pass take whatever has arrived.
            if (!receive(fReceived.size() + 1))
                return false;
        }
    }

    // The first message the bus sends after authentication: the answer to Hello.
    bool receiveHelloAnswer()
    {
        // D-Bus fixed header: byte order, message type, flags, version, then body length at offset
        // 4, serial at 8 and header-field array length at 12.
        constexpr size_t kFixedHeader = 16;
        if (!receive(kFixedHeader))
            return false;
        const bool little = fReceived[0] == 'l';
        if (!little && fReceived[0] != 'B')
            return fail("the bus answered something that is no D-Bus");
        // Reads a 32-bit number at `offset` in the byte order the message declares.
        const auto number = [this, little](size_t offset) {
            uint32_t value = 0;
            for (size_t index = 0; index < 4; ++index) {
                const auto byte = static_cast<uint32_t>(static_cast<unsigned char>(fReceived[offset + index]));
                value |= little ? byte << (8 * index) : byte << (8 * (3 - index));
            }
            return static_cast<size_t>(value);
        };
        const size_t bodyLength = number(4);
        const size_t fieldsLength = number(12);
        // Both lengths are capped before they size the next read, so a bogus header cannot make
        // the probe wait for gigabytes.
        if (bodyLength > kMaximumAnswerBytes || fieldsLength > kMaximumAnswerBytes)
            return fail("the bus answered something that is no D-Bus");
        // The fields are padded to 8 before the body. For example, fields 61 and body 10 need 16 +
        // 64 + 10 = 90 bytes.
        if (!receive(kFixedHeader + (fieldsLength + 7) / 8 * 8 + bodyLength))
            return false;
        constexpr char kMethodReturn = 2;
        constexpr char kError = 3;
        // Byte 1 is the message type.
        if (fReceived[1] == kError)
            return fail("the bus refused Hello");
        if (fReceived[1] != kMethodReturn)
            return fail("the bus answered Hello with something else");
        return true;
    }

    bool fail(std::string reason)
    {
        fReason = std::move(reason);
        return false;
    }

    // The bus took the connection (whatever happened after).
    bool connected() const { return fConnected; }

private:
    bool noAnswer() { return fail("no answer in time"); }

    int fDescriptor;
    Clock::time_point fDeadline;
    std::string& fReason;
    std::string fReceived;
    bool fConnected = false;
};

// Pads with NUL bytes; D-Bus header-field structs start on 8-byte boundaries.
void Align(std::string& message, size_t boundary)
{
    while (message.size() % boundary != 0)
        message.push_back('\0');
}

// Little-endian, matching the 'l' that HelloMessage declares.
void AppendNumber(std::string& message, uint32_t value)
{
    for (int index = 0; index < 4; ++index)
        message.push_back(static_cast<char>((value >> (8 * index)) & 0xFF));
}

// One header field holding a text (signature 's') or an object path ('o').
void AppendTextField(std::string& message, char code, char signature, const std::string& text)
{
    // Each field is a struct of a code byte and a variant. The variant's signature is written as
    // length 1, the type character and a NUL, then the text as a 4-aligned length, its bytes and a
    // NUL.
    Align(message, 8);
    message.push_back(code);
    message.push_back(1);
    message.push_back(signature);
    message.push_back('\0');
    Align(message, 4);
    AppendNumber(message, static_cast<uint32_t>(text.size()));
    message += text;
    message.push_back('\0');
}

// The bus's Hello as a little-endian method call of serial 1 without a body.
std::string HelloMessage()
{
    // 'l' little-endian, type 1 (method call), no flags, protocol version 1.
    std::string message = {'l', 1, 0, 1};
    AppendNumber(message, 0); // body length
    AppendNumber(message, 1); // serial
    AppendNumber(message, 0); // length of the header fields, set below
    // Field codes 1, 6, 2 and 3 are path, destination, interface and member.
    AppendTextField(message, 1, 'o', "/org/freedesktop/DBus");
    AppendTextField(message, 6, 's', "org.freedesktop.DBus");
    AppendTextField(message, 2, 's', "org.freedesktop.DBus");
    AppendTextField(message, 3, 's', "Hello");
    // Measured before the final padding, since the field array's length excludes the padding that
    // follows it.
    const auto fieldsLength = static_cast<uint32_t>(message.size() - 16);
    // Writes the measured length into the placeholder at bytes 12 to 15.
    for (int index = 0; index < 4; ++index)
        message[12 + index] = static_cast<char>((fieldsLength >> (8 * index)) & 0xFF);
    // The header must end on an 8-byte boundary where the (empty) body would start.
    Align(message, 8);
    return message;
}

// The EXTERNAL mechanism names the user by the decimal text of the user ID, hex-encoded.
std::string ExternalAuthentication()
{
    static const char kHex[] = "0123456789abcdef";
    std::string encoded;
    // Euid 1000 gives "1000", which encodes as "31303030".
    for (const char digit : std::to_string(::geteuid())) {
        encoded.push_back(kHex[(static_cast<unsigned char>(digit) >> 4) & 0xF]);
        encoded.push_back(kHex[static_cast<unsigned char>(digit) & 0xF]);
    }
    // The protocol requires one NUL byte before the first command.
    return std::string(1, '\0') + "AUTH EXTERNAL " + encoded + "\r\n";
}

// Returns true only when the entry answered Hello in time. `reached` tells whether the connection
// was taken but the dialogue then failed.
bool ProbeEntry(const Entry& entry, Clock::time_point deadline, std::string& reason, bool& reached)
{
    if (entry.transport != "unix") {
        reason = "a bus of the '" + entry.transport + "' transport cannot be checked first";
        return false;
    }
    Socket socket;
    if (socket.descriptor() < 0) {
        reason = std::string("no socket: ") + std::strerror(errno);
        return false;
    }
    Probe probe(socket.descriptor(), deadline, reason);
    const auto conversation = [&probe] {
        if (!probe.send(ExternalAuthentication()))
            return false;
        std::string line;
        if (!probe.receiveLine(line))
            return false;
        // A prefix test. The reason quotes at most 80 characters of the bus's line.
        if (line.rfind("OK ", 0) != 0)
            return probe.fail("the bus refused the authentication (" + line.substr(0, 80) + ")");
        // BEGIN and Hello go out in one send; the bus's first message afterwards must be the Hello
        // answer.
        return probe.send("BEGIN\r\n" + HelloMessage()) && probe.receiveHelloAnswer();
    };
    const bool answered = probe.connect(entry) && conversation();
    // False on success, so `reached` flags only entries that took the connection and then failed.
    reached = probe.connected() && !answered;
    return answered;
}

} // namespace

std::string QvProbeBusAddress(const std::string& address, std::chrono::milliseconds timeout, std::string* reason,
                              bool* reachedButSilent)
{
    // One deadline covers every entry: a silent early entry can use up the time and leave later
    // entries none.
    const Clock::time_point deadline = Clock::now() + timeout;
    std::string reasons;
    bool silent = false;
    if (reachedButSilent != nullptr)
        *reachedButSilent = false;
    for (const std::string& text : Split(address, ';')) {
        // Skips the empty parts of ";;" and of a trailing ';'.
        if (text.empty())
            continue;
        Entry entry;
        std::string why;
        bool reached = false;
        if (ParseEntry(text, entry, why) && ProbeEntry(entry, deadline, why, reached))
            return text;
        silent = silent || reached;
        // Builds reasons like "unix:path=/a: no answer in time; tcp:host=h: a bus of the 'tcp'
        // transport cannot be checked first".
        reasons += (reasons.empty() ? "" : "; ") + text + ": " + why;
    }
    if (reachedButSilent != nullptr)
        *reachedButSilent = silent;
    if (reason != nullptr)
        *reason = reasons.empty() ? "no bus address" : reasons;
    return {};
}
