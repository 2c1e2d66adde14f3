// The media hash list report: creation date, creator block and one hash block per verified copy.

#include "jobcenter/archive/reports/MHLReporter.h"

#include "foundation/QvDateTime.h"
#include "foundation/ShellServices.h"
#include "jobcenter/archive/reports/ReportEnvironment.h"
#include "jobcenter/archive/reports/ReportTextEscaping.h"

namespace {

// writeReport writes kHead first and kTail last. kTail ends without a line break.
constexpr const char* kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hashlist version=\"1.0\">\n";
constexpr const char* kTail = "</hashlist>";

} // namespace

QvError FindRelativeDestinationPath(const std::string& destinationPath, const std::vector<std::string>* folders,
                                    std::string* relativePath)
{
    // Both null checks return their codes before the output is touched.
    if (folders == nullptr)
        return kQvReportNoDestinationList;
    if (relativePath == nullptr)
        return kQvReportBadPath;
    size_t longest = 0;
    bool matched = false;
    for (const std::string& folder : *folders) {
        // An empty folder entry would be a prefix of every path, so it fails the whole lookup even
        // when another folder matches.
        if (folder.empty())
            return kQvReportBadPath;
        // The longest matching folder wins. With the folders "/Volumes/A" and "/Volumes/A/B", the
        // path "/Volumes/A/B/clip.mov" matches both, longest is 12, and the result is "/clip.mov".
        if (destinationPath.compare(0, folder.size(), folder) == 0 && folder.size() > longest) {
            longest = folder.size();
            matched = true;
        }
    }
    *relativePath = matched ? destinationPath.substr(longest) : destinationPath;
    return 0;
}

std::string MHLReporter::escaped(const std::string& text)
{
    bool replaced = false;
    std::string result = QvReportEscapeXmlText(text, &replaced);
    // QvReportEscapeXmlText reports through `replaced` whether it had to substitute bytes; only
    // then is the name logged.
    if (replaced)
        noteRepairedName(text);
    return result;
}

void MHLReporter::noteRepairedName(const std::string& text)
{
    // fLoggedRepair belongs to this reporter and is set before the log call, so each report logs
    // at most one repaired name.
    if (fLoggedRepair)
        return;
    fLoggedRepair = true;
    QvLog("MHL report of job %s: a name holds bytes XML cannot carry and shows U+FFFD instead: %s", jobID().c_str(),
          QvReportEscapeMarkup(text, false).c_str());
}

QvError MHLReporter::writeReport()
{
    // The steps run in document order, and each runs only if every earlier one succeeded. The
    // first failing code is returned, and the document is then left without its closing tag.
    QvError code = writeBuffer(kHead, std::char_traits<char>::length(kHead));
    if (code == 0)
        code = writeCreationDate();
    if (code == 0)
        code = writeCreatorInfo();
    if (code == 0)
        code = writeHashes();
    if (code == 0)
        code = writeBuffer(kTail, std::char_traits<char>::length(kTail));
    return code;
}

std::string MHLReporter::createCreationDateBuffer(QvError* error)
{
    // The time comes from the report environment and is formatted with kQvStoredDateFormat. An
    // empty date yields an empty buffer, and `error` holds the formatter's code.
    const double now = QvReportEnvironmentCurrent()->now();
    const std::string date = QvDateTimeQvStringCreateCFStringForTime(kQvStoredDateFormat, error, now);
    if (date.empty())
        return std::string();
    return "\t<creationdate>" + date + "</creationdate>\n";
}

QvError MHLReporter::writeCreationDate()
{
    QvError code = 0;
    const std::string buffer = createCreationDateBuffer(&code);
    return code != 0 ? code : writeBuffer(buffer.data(), buffer.size());
}

std::string MHLReporter::createCreatorInfoBuffer(QvError* error)
{
    QvReportHostFacts facts;
    const QvError code = QvReportEnvironmentCurrent()->hostFacts(&facts);
    QvErrorSet(error, code);
    // When the host facts cannot be read, their code is returned with no text, and
    // writeCreatorInfo writes nothing.
    if (code != 0)
        return std::string();
    std::string buffer = "\t<creatorinfo>\n";
    // The host texts and the job dates are escaped, because any of them may hold characters XML
    // reserves. The tool name is a fixed literal.
    buffer += "\t\t<name>" + escaped(facts.fullName) + "</name>\n";
    buffer += "\t\t<username>" + escaped(facts.userName) + "</username>\n";
    buffer += "\t\t<hostname>" + escaped(facts.hostName) + "</hostname>\n";
    buffer += "\t\t<tool>Mavrel</tool>\n";
    buffer += "\t\t<startdate>" + escaped(jobStartDate()) + "</startdate>\n";
    buffer += "\t\t<finishdate>" + escaped(jobEndDate()) + "</finishdate>\n";
    buffer += "\t</creatorinfo>\n";
    return buffer;
}

QvError MHLReporter::writeCreatorInfo()
{
    QvError code = 0;
    const std::string buffer = createCreatorInfoBuffer(&code);
    return code != 0 ? code : writeBuffer(buffer.data(), buffer.size());
}

std::string MHLReporter::createHashForTaskBuffer(const QvTaskInfoRecV2& record, QvError* error,
                                                 const std::vector<std::string>* pathBytes)
{
    QvErrorSet(error, 0);
    // A task without a checksum, or with "N/A", yields no hash blocks and no error.
    if (record.sourceChecksum == "N/A" || record.sourceChecksum.empty())
        return std::string();
    static const char* const kElements[] = {"xxhash64be", "md5", "sha1"};
    const int32_t type = checksumType();
    std::string checksumElement;
    // The checksum type indexes kElements: 0 gives xxhash64be, 1 md5 and 2 sha1; any other value
    // gives "<null/>". The element is built once and reused for every copy of the task.
    if (type >= 0 && type <= 2)
        checksumElement =
            std::string("<") + kElements[type] + ">" + escaped(record.sourceChecksum) + "</" + kElements[type] + ">";
    else
        checksumElement = "<null/>";

    std::string buffer;
    for (size_t d = 0; d < record.destinationPaths.size(); ++d) {
        const std::string& path = record.destinationPaths[d];
        // Only copies that the verification found good, each drive's own on that drive.
        if (path.empty() || !isCopyVerified(record, d) || !inDestinationScope(path))
            continue;
        std::string relative;
        const QvError code = FindRelativeDestinationPath(path, &destinationPaths(), &relative);
        // A failure on any copy discards the blocks already built for this task, and only the code
        // is returned.
        if (code != 0) {
            QvErrorSet(error, code);
            return std::string();
        }
        // The leading slash is removed so the file reads as relative to its folder: "/clip.mov"
        // becomes "clip.mov".
        if (!relative.empty() && relative.front() == '/')
            relative.erase(0, 1);
        // The stored text of a name that is not UTF-8 is valid already: only its bytes tell.
        if (pathBytes != nullptr && d < pathBytes->size() && (*pathBytes)[d] != path)
            noteRepairedName(relative);
        // A copy with no entry in the size list is written with size 0.
        const uint64_t size = d < record.destinationFileSizes.size() ? record.destinationFileSizes[d] : 0;
        buffer += "\t<hash>\n\t\t<file>" + escaped(relative) + "</file>\n";
        buffer += "\t\t<size>" + std::to_string(size) + "</size>\n";
        // The modification date written is the task's verify end time, not a time read from the
        // drive.
        buffer += "\t\t<lastmodificationdate>" + escaped(record.verifyEndTime) + "</lastmodificationdate>\n";
        buffer += "\t\t" + checksumElement + "\n";
        buffer += "\t\t<hashdate>" + escaped(record.hashDate) + "</hashdate>\n";
        buffer += "\t</hash>\n";
    }
    return buffer;
}

QvError MHLReporter::writeHashForTask(QvFrameRec* frame)
{
    QvTaskInfoRecV2 record;
    initTaskInfoRec(&record);
    QvError code = parseTaskFrame(frame, &record, dateTexts());
    if (code == 0) {
        // pathBytes starts as a copy of the text paths, and takeDestinationBytes then puts the
        // bytes in its entries. The record keeps the text, which names each copy in the output,
        // and a difference between the two marks a repaired name.
        std::vector<std::string> pathBytes = record.destinationPaths;
        takeDestinationBytes(frame, pathBytes);
        const std::string buffer = createHashForTaskBuffer(record, &code, &pathBytes);
        if (code == 0 && !buffer.empty())
            code = writeBuffer(buffer.data(), buffer.size());
    }
    deinitTaskInfoRec(&record);
    return code;
}

QvError MHLReporter::writeHashes()
{
    const uint32_t count = taskFrameCount();
    for (uint32_t index = 0; index < count; ++index) {
        // Cancellation is checked before each task. A cancelled run skips fetching the frame,
        // still counts the item, and then returns its code.
        QvError code = cancelledError();
        QvFrameRec* frame = code == 0 ? taskFrameAt(index, &code) : nullptr;
        if (frame != nullptr)
            code = writeHashForTask(frame);
        // Progress advances once per index, including when the frame is null with no error and the
        // task is skipped.
        recordCompletedItems(1);
        if (code != 0)
            return code;
    }
    return 0;
}
