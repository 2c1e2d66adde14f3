// Reporter::createReporter: reads the archive's three packets and builds the writer of the format.

#include "jobcenter/archive/JobArchive.h"
#include "jobcenter/archive/reports/CSVReporter.h"
#include "jobcenter/archive/reports/ChecksumReporter.h"
#include "jobcenter/archive/reports/MHLReporter.h"
#include "jobcenter/archive/reports/PDFReporter.h"
#include "jobcenter/archive/reports/Reporter.h"
#include "jobcenter/archive/reports/TXTReporter.h"

#include <memory>
#include <new>

namespace {

// Maps each of the five known formats to a new writer of that kind. Any other value,
// kQvReportFormatNone included, gives nullptr, which createReporter reports as
// kQvReportFormatOutOfRange.
Reporter* NewReporter(QvReportFormat format)
{
    switch (format) {
    case kQvReportFormatPDF:
        return new PDFReporter();
    case kQvReportFormatTXT:
        return new TXTReporter();
    case kQvReportFormatCSV:
        return new CSVReporter();
    case kQvReportFormatChecksumList:
        return new ChecksumReporter();
    case kQvReportFormatMHL:
        return new MHLReporter();
    default:
        return nullptr;
    }
}

} // namespace

// Reads the offload packet, the task records and the template packet, then turns the template
// packet into a record, stopping at the first failure. It reports the callee's code, or a fallback
// code when the callee left it 0. The format is checked only after all four steps succeed, so a
// kQvReportFormatNone request still validates the archive and then returns nullptr with error 0.
Reporter* Reporter::createReporter(QvReportFormat format, JobArchive* archive, QvError* error)
{
    QvErrorSet(error, 0);
    if (archive == nullptr) {
        QvErrorSet(error, kQvReportNoArchive);
        return nullptr;
    }
    try {
        QvError code = 0;
        QvPacketOwner offload(archive->createOffloadArchiveDataPacket(&code));
        if (!offload) {
            QvErrorSet(error, code != 0 ? code : kQvReportNoOffloadPacket);
            return nullptr;
        }
        std::shared_ptr<const TaskRecords> tasks = archive->sharedTaskRecords(&code);
        if (!tasks) {
            QvErrorSet(error, code != 0 ? code : kQvReportMissingFrame);
            return nullptr;
        }
        QvPacketOwner templatePacket(archive->createTemplateArchiveDataPacket(&code));
        if (!templatePacket) {
            QvErrorSet(error, code != 0 ? code : kQvReportNoTemplate);
            return nullptr;
        }
        std::unique_ptr<QvTemplateRec> record(
            TemplateHandler::createTemplateRecFromPacket(templatePacket.get(), &code));
        if (!record) {
            QvErrorSet(error, code != 0 ? code : kQvReportNoTemplate);
            return nullptr;
        }
        if (format == kQvReportFormatNone)
            return nullptr;
        ReporterOwner reporter(NewReporter(format));
        if (!reporter) {
            QvErrorSet(error, kQvReportFormatOutOfRange);
            return nullptr;
        }
        // The owner lets go of the packet here, so it is not freed when this function returns.
        reporter->fOffloadPacket = offload.release();
        reporter->fTaskRecords = std::move(tasks);
        reporter->fTemplate = std::move(record);
        reporter->fArchivePath = archive->folderPath();
        // Set only after the packets, records, template and path are in place, since a writer's
        // count may read them; TXTReporter, for one, counts task frames.
        reporter->fItemsToWrite = reporter->calculateItemsToWrite();
        // A failing readOffloadPacket still yields the reporter: its code goes both to the
        // reporter's error slot and to the caller.
        code = reporter->readOffloadPacket();
        *reporter->fErrorRef = code;
        QvErrorSet(error, code);
        return reporter.release();
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvReportNoMemory);
        return nullptr;
    }
}

// Lists the reports a job writes, in a fixed order. For example, a nonzero checksum storage
// option, MHL on and PDF as the main format give {ChecksumList, MHL, PDF}; with none of them set
// the list is empty.
std::vector<QvReportFormat> Reporter::jobReportFormats(const QvTemplateRec& record)
{
    std::vector<QvReportFormat> formats;
    if (record.checksumStorageOption != 0)
        formats.push_back(kQvReportFormatChecksumList);
    if (record.generateMHLReport)
        formats.push_back(kQvReportFormatMHL);
    if (record.reportFormat != kQvReportFormatNone)
        formats.push_back(record.reportFormat);
    return formats;
}
