/*
 * Gives the property-list tests three shared pieces. RunCommand spawns a tool by absolute path
 * with its standard output and error on one pipe, and returns the exit status and combined output;
 * ToolExists lets a test skip when a tool is absent. Canonical turns a value into the same text
 * the Python script's canon function produces from what plistlib reads, so equal texts mean both
 * sides hold the same value. PlistValueTable lists edge values, and PlistValueTableDictionary
 * packs them into one dictionary keyed by case name for a single round trip.
 */
#pragma once
// Shared by the property-list tests of the platform and foundation folders: running the independent
// reference tools (Python's plistlib and json, xmllint, plistutil) as child processes, a canonical
// text of a value that Python can produce too, and the table of values that must survive every trip.

#include "platform/QvPlistValue.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

// Declared here so that posix_spawn can pass the test process's own environment to each child.
extern char** environ;

namespace mavrel::test {

// posix_spawn, unlike posix_spawnp, does not search PATH, so every tool is named by an absolute
// path and used as argv[0].
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kXmllint = "/usr/bin/xmllint";
constexpr const char* kPlistutil = "/usr/bin/plistutil";

// Checks only that the path is executable by this process. The tests use it to skip rather than
// fail when a tool is absent.
inline bool ToolExists(const char* path)
{
    return access(path, X_OK) == 0;
}

struct CommandResult
{
    int exitCode = -1;  // -1 when the tool could not run or ended by a signal
    std::string output; // standard output and standard error together
};

// argv points into the strings of arguments, so that vector must outlive the spawn. The const_cast
// only satisfies posix_spawn's char* const[] parameter.
inline CommandResult RunCommand(const std::vector<std::string>& arguments)
{
    CommandResult result;
    int pipeEnds[2];
    // O_CLOEXEC closes both original pipe ends in the child at exec. The dup2 copies on
    // descriptors 1 and 2 do not carry the flag, so they stay open.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end before reading. Otherwise read never sees end of file,
    // because a writer stays open in this process.
    close(pipeEnds[1]);
    char buffer[4096];
    ssize_t count = 0;
    // Reads until end of file and retries a read cut short by a signal; any other read error ends
    // the loop. All output is drained before waitpid, so a child that fills the pipe cannot block
    // forever.
    while ((count = read(pipeEnds[0], buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR))
        if (count > 0)
            result.output.append(buffer, static_cast<size_t>(count));
    close(pipeEnds[0]);
    // When the spawn failed, the pipe was still drained (it reports end of file at once) and
    // closed, and exitCode stays -1.
    if (spawned != 0)
        return result;
    int status = 0;
    // Waits until the child is reaped, repeating only when a signal interrupts the wait.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal leaves exitCode at -1, the same as a failed spawn.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

// The canonical text of a value: the same text as the Python function kPythonCanonical gives for
// the value plistlib reads. Reals and dates by their bits (any NaN as "nan"), texts and data in hex.
inline std::string Canonical(const QvPlistValue& value)
{
    // Two lowercase hex digits per byte. The third char of digits holds snprintf's terminating
    // zero.
    const auto hex = [](const void* bytes, size_t length) {
        std::string text;
        char digits[3];
        for (size_t i = 0; i < length; ++i) {
            std::snprintf(digits, sizeof digits, "%02x", static_cast<const unsigned char*>(bytes)[i]);
            text += digits;
        }
        return text;
    };
    // NaNs of any payload collapse to "nan", as Python's x != x test does. Every other double
    // prints its 64 bits, so 0.0 and -0.0 stay distinct.
    const auto bits = [](double real) {
        if (std::isnan(real))
            return std::string("nan");
        uint64_t word = 0;
        std::memcpy(&word, &real, sizeof word);
        char text[17];
        std::snprintf(text, sizeof text, "%016" PRIx64, word);
        return std::string(text);
    };
    switch (value.kind()) {
    case QvPlistKind::kNone:
        return "none";
    case QvPlistKind::kBoolean:
        return *value.boolean() ? "b:1" : "b:0";
    case QvPlistKind::kInteger:
        return "i:" + std::to_string(*value.int64());
    case QvPlistKind::kUnsignedInteger:
        // Signed and unsigned both print as "i:" because Python has one integer type.
        // MakeUnsignedInteger(2^64-1) and plistlib's int give the same "i:18446744073709551615".
        return "i:" + std::to_string(*value.uint64());
    case QvPlistKind::kReal:
        return "r:" + bits(*value.real());
    case QvPlistKind::kDate:
        return "t:" + bits(value.date()->fSecondsSince1970);
    case QvPlistKind::kString:
        return "s:" + hex(value.string()->data(), value.string()->size());
    case QvPlistKind::kData:
        return "d:" + hex(value.data()->data(), value.data()->size());
    case QvPlistKind::kArray: {
        std::string text = "[";
        for (const QvPlistValue& item : *value.array())
            text += (text.size() > 1 ? "," : "") + Canonical(item);
        return text + "]";
    }
    case QvPlistKind::kDictionary: {
        std::string text = "{";
        // Keys go through the string form, so a key and a string value compare alike. Iteration
        // order is kept, matching Python's insertion-ordered dict and the script's
        // sort_keys=False.
        for (const auto& [key, item] : *value.dictionary())
            text += (text.size() > 1 ? "," : "") + Canonical(QvPlistValue::MakeString(key)) + "=" + Canonical(item);
        return text + "}";
    }
    }
    return "?";
}

// Python's side of Canonical, followed by a small command line:
//   canon FILE                 print the canonical text of the property list in FILE
//   rewrite FILE XML BINARY    write what FILE holds again, as XML and as a binary property list
constexpr const char* kPythonPlistScript = R"PY(
import datetime, plistlib, struct, sys

def bits(x):
    return 'nan' if x != x else '%016x' % struct.unpack('<Q', struct.pack('<d', x))[0]

def canon(v):
    if isinstance(v, bool): return 'b:%d' % v
    if isinstance(v, int): return 'i:%d' % v
    if isinstance(v, float): return 'r:' + bits(v)
    if isinstance(v, str): return 's:' + v.encode('utf-8').hex()
    if isinstance(v, (bytes, bytearray)): return 'd:' + bytes(v).hex()
    if isinstance(v, datetime.datetime):
        return 't:' + bits((v - datetime.datetime(1970, 1, 1)) / datetime.timedelta(seconds=1))
    if isinstance(v, list): return '[' + ','.join(canon(x) for x in v) + ']'
    if isinstance(v, dict): return '{' + ','.join(canon(k) + '=' + canon(x) for k, x in v.items()) + '}'
    raise TypeError(type(v))

sys.setrecursionlimit(10000)
if sys.argv[1] == 'canon':
    with open(sys.argv[2], 'rb') as f:
        sys.stdout.write(canon(plistlib.load(f)))
elif sys.argv[1] == 'rewrite':
    with open(sys.argv[2], 'rb') as f:
        value = plistlib.load(f)
    with open(sys.argv[3], 'wb') as f:
        plistlib.dump(value, f, fmt=plistlib.FMT_XML, sort_keys=False)
    with open(sys.argv[4], 'wb') as f:
        plistlib.dump(value, f, fmt=plistlib.FMT_BINARY, sort_keys=False)
)PY";

// name doubles as the dictionary key when PlistValueTableDictionary packs the cases together.
struct PlistCase
{
    std::string name;
    QvPlistValue value;
};

// Wraps innermost in the given number of arrays. NestedArrays(199, MakeArray()) yields 200 arrays
// in total, which is the "200 levels" case.
inline QvPlistValue NestedArrays(int levels, QvPlistValue innermost)
{
    QvPlistValue value = std::move(innermost);
    for (int i = 0; i < levels; ++i) {
        QvPlistValue outer = QvPlistValue::MakeArray();
        outer.array()->append(std::move(value));
        value = std::move(outer);
    }
    return value;
}

// Every kind at its edges: what a property list must carry without the smallest change.
inline std::vector<PlistCase> PlistValueTable()
{
    using L = std::numeric_limits<double>;
    std::vector<PlistCase> cases = {
        {"signed minimum", QvPlistValue::MakeInteger(std::numeric_limits<int64_t>::min())},
        {"signed maximum", QvPlistValue::MakeInteger(std::numeric_limits<int64_t>::max())},
        {"minus one", QvPlistValue::MakeInteger(-1)},
        {"zero", QvPlistValue::MakeInteger(0)},
        {"unsigned 2^63", QvPlistValue::MakeUnsignedInteger(uint64_t(1) << 63)},
        {"unsigned maximum", QvPlistValue::MakeUnsignedInteger(std::numeric_limits<uint64_t>::max())},
        {"real 0.1", QvPlistValue::MakeReal(0.1)},
        {"real 1e-300", QvPlistValue::MakeReal(1e-300)},
        {"real -0.0", QvPlistValue::MakeReal(-0.0)},
        {"real denormal", QvPlistValue::MakeReal(L::denorm_min())},
        {"real largest", QvPlistValue::MakeReal(L::max())},
        {"real nan", QvPlistValue::MakeReal(L::quiet_NaN())},
        {"real +infinity", QvPlistValue::MakeReal(L::infinity())},
        {"real -infinity", QvPlistValue::MakeReal(-L::infinity())},
        {"true", QvPlistValue::MakeBoolean(true)},
        {"false", QvPlistValue::MakeBoolean(false)},
        {"string markup", QvPlistValue::MakeString("a & b < c > d \" ' ]]> &amp;")},
        {"string multi-byte",
         QvPlistValue::MakeString("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \xE6\x97\xA5\xE6\x9C\xAC")},
        {"string line ends", QvPlistValue::MakeString("a\r\nb\rc\n\td  ")},
        {"string empty", QvPlistValue::MakeString("")},
        {"date", QvPlistValue::MakeDate(QvDate{1700000000})},
        {"date 1900", QvPlistValue::MakeDate(QvDate{-2208988800.0})},
        {"date 2100", QvPlistValue::MakeDate(QvDate{4102444800.0})},
        {"empty dictionary", QvPlistValue::MakeDictionary()},
        {"empty array", QvPlistValue::MakeArray()},
        {"200 levels", NestedArrays(199, QvPlistValue::MakeArray())},
    };

    // Every byte value 0 to 255 once, in order.
    QvPlistData allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes.push_back(static_cast<uint8_t>(i));
    cases.push_back({"data of all byte values", QvPlistValue::MakeData(allBytes)});

    // Keys are inserted out of alphabetical order and include the empty key, markup characters and
    // non-ASCII. A writer or reader that sorts or mis-escapes keys then changes the canonical
    // text.
    QvPlistValue ordered = QvPlistValue::MakeDictionary();
    for (const char* key : {"zeta", "alpha", "", "Mid & <key>", "beta", "\xC3\xA9t\xC3\xA9"})
        ordered.dictionary()->add(key, QvPlistValue::MakeString(std::string("value of ") + key));
    cases.push_back({"ordered dictionary", ordered});
    return cases;
}

// All cases in one dictionary, in table order.
inline QvPlistValue PlistValueTableDictionary(bool withNegativeZero = true)
{
    QvPlistValue all = QvPlistValue::MakeDictionary();
    for (PlistCase& entry : PlistValueTable())
        if (withNegativeZero || entry.name != "real -0.0")
            all.dictionary()->add(entry.name, entry.value);
    return all;
}

} // namespace mavrel::test
