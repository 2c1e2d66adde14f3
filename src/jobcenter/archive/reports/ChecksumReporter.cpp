// The checksum list: one line per verified copy, names escaped as the checksum tools read them.

#include "jobcenter/archive/reports/ChecksumReporter.h"

#include "foundation/QvFileSystem.h"
#include "foundation/QvPathNames.h"
#include "foundation/QvString.h"
#include "foundation/ShellServices.h"
#include "foundation/SyncedTemporaryFile.h"
#include "jobcenter/archive/reports/ReportTextEscaping.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

constexpr int32_t kXXHash64 = 0;

// md5sum and its siblings write a name holding a backslash or a line break escaped: the line starts
// with a backslash and the name carries \\, \n and \r in their place; they read such a line back,
// and any other line as it stands. xxhsum (0.8) knows no escapes and reads a backslash as it is,
// so the xxHash-64 list escapes only the names that would otherwise break their line.
bool NeedsEscape(std::string_view path, bool backslashToo)
{
    return path.find_first_of(backslashToo ? "\\\n\r" : "\n\r") != std::string_view::npos;
}

// The separator between checksum and name: the coreutils tools read a TAB, xxhsum only two spaces.
// A line xxhsum cannot read anyway (an escaped one) keeps the TAB.
const char* Separator(bool xxHash, bool escaped)
{
    return xxHash && !escaped ? "  " : "\t";
}

std::string EscapedName(std::string_view path)
{
    std::string escaped;
    escaped.reserve(path.size() + 8);
    for (const char c : path) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\r')
            escaped += "\\r";
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

void ChecksumReporter::addOutputPath(const char* folder)
{
    if (folder == nullptr)
        return;
    const int32_t option = templateRec().checksumStorageOption;
    if (option == 1) {
        Reporter::addOutputPath(folder);
    } else if (option == 2) {
        // The lists of every job gather in one "ChecksumFiles", but never in a folder of the job's
        // copies that has its name (a card's folder) nor in a file of that name.
        const std::string wanted = std::string(folder) + "/ChecksumFiles";
        std::string sealed = wanted;
        QvError code = 0;
        if (PathExists(wanted) && (!IsDirectory(wanted) || copiesLieIn(wanted))) {
            sealed = QvFreePathOfKind(wanted, kQvFileSystemTypeDirectory, &code);
            if (sealed.empty()) {
                QvLog("No free name for the checksum folder beside '%s' (%d); the checksum list is not copied there",
                      wanted.c_str(), code);
                outputFolderNotMade(wanted, kQvReportFolderNotMade, 0);
                return;
            }
            QvLog("The checksum list of job %s goes to '%s': '%s' is taken there by a card's folder or a file",
                  QvReportEscapeName(jobID()).c_str(), sealed.c_str(), wanted.c_str());
        }
        if (!CreateDirectory(sealed.c_str(), true, &code)) {
            const int reason = errno;
            QvLog("The checksum folder '%s' cannot be made (%d: %s); the checksum list is not copied there",
                  sealed.c_str(), code, strerror(reason));
            outputFolderNotMade(sealed, kQvReportFolderNotMade, reason);
            return;
        }
        // The folder's own name lives in the folder above it.
        if (const int failed = QvSyncFolder(folder); failed != 0) {
            QvLog("The folder '%s' could not be synced after its checksum folder was made: %s", folder,
                  std::strerror(failed));
            outputFolderNotMade(sealed, kQvReportSyncFailed, failed);
            return;
        }
        Reporter::addOutputPath(sealed.c_str());
    }
}

char* ChecksumReporter::filename(QvError* error)
{
    return QvStringCopyString((checksumShortNameString() + "ChecksumFile").c_str(), error);
}

std::string ChecksumReporter::createChecksumHashBuffer(const QvTaskInfoRecV2& record, QvError* error)
{
    QvErrorSet(error, 0);
    if (record.sourceChecksum == "N/A" || record.sourceChecksum.empty())
        return std::string();
    std::string checksum = record.sourceChecksum;
    for (char& c : checksum)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const bool xxHash = checksumType() == kXXHash64;
    std::string lines;
    // Only copies that the verification found good, each drive's own on that drive.
    for (size_t index = 0; index < record.destinationPaths.size(); ++index) {
        const std::string& path = record.destinationPaths[index];
        if (path.empty() || !isCopyVerified(record, index) || !inDestinationScope(path))
            continue;
        const bool escape = NeedsEscape(path, !xxHash);
        if (escape)
            lines += '\\';
        lines += checksum;
        lines += Separator(xxHash, escape);
        lines += escape ? EscapedName(path) : path;
        lines += '\n';
    }
    return lines;
}

QvError ChecksumReporter::writeAllHashes()
{
    const uint32_t count = taskFrameCount();
    for (uint32_t index = 0; index < count; ++index) {
        QvError code = cancelledError();
        QvFrameRec* frame = code == 0 ? taskFrameAt(index, &code) : nullptr;
        if (frame != nullptr) {
            QvTaskInfoRecV2 record;
            initTaskInfoRec(&record);
            code = parseTaskFrame(frame, &record, dateTexts());
            if (code == 0) {
                // The list is plain text that the checksum tools read: each copy is named by its
                // bytes, so a name that is not UTF-8 still finds its file.
                takeDestinationBytes(frame, record.destinationPaths);
                const std::string lines = createChecksumHashBuffer(record, &code);
                if (code == 0 && !lines.empty())
                    code = writeBuffer(lines.data(), lines.size());
            }
            deinitTaskInfoRec(&record);
        }
        recordCompletedItems(1);
        if (code != 0)
            return code;
    }
    return 0;
}
