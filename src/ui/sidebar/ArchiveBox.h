#pragma once
// The visible content of a job archive row: the job ID, the end date, the final status and a busy
// bar that runs while a report is being made from the archive. It reads the six payloads of the
// back end's archive entry; a refresh changes only the texts that changed. Main thread.

#include "foundation/QvError.h"
#include "platform/QvPlistValue.h"
#include "ui/toolkit/QvBox.h"
#include "ui/toolkit/UiErrors.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;

class ArchiveBox : public QvBox
{
public:
    // How an end date is shown.
    static constexpr const char* kDateFormat = "%m/%d/%Y %H:%M";
    // How the back end stores it.
    static constexpr const char* kStoredDateFormat = "%Y-%m-%d %H:%M:%S";

    explicit ArchiveBox(QWidget* parent = nullptr);

    // 2000 without its labels or bar, 2106 without an array, 2104 unless it holds six payloads;
    // then the payloads' texts and states (extract's code).
    [[nodiscard]] QvError setup(const QvPlistValue& payloads);
    // Walks the six payloads in order and stops at the first failure (the row as far as it got).
    [[nodiscard]] QvError extract();
    // "kFinalStatus: kCompleted" for statuses 1, 7 and 13, "kFinalStatus: kFailed" for the others;
    // "kFinalStatus: kPassedWithWarning" for a passed one whose payload carries the job's warning,
    // which the tool tip then tells.
    [[nodiscard]] QvError setStatusCodeString();
    [[nodiscard]] QvError setColor() override;
    [[nodiscard]] QvError setTextColor(const std::optional<QvColor>& colour);

    // Starts or stops the busy bar: shown and running, or hidden.
    void setReportActivity(bool active);
    // Shows or hides the busy bar alone (while the archive is being deleted).
    void setBusyBarShown(bool shown);
    // The archived job made a report, and one is being made from the archive now.
    bool hasReport() const { return fReportFormat.value_or(0) != 0; }
    bool isGeneratingAReport() const { return fIsGeneratingAReport; }
    // The UUID stored inside the archive; tests read this.
    const std::optional<std::string>& archiveUUID() const { return fUUID; }

protected:
    void mouseEntered() override;
    void mouseExited() override;
    // A transparent box draws no border; its background (rest or hover) still shows.
    void paintEvent(QPaintEvent* event) override;
    // The hover area follows the box's size (rows are widened after their set-up).
    void resizeEvent(QResizeEvent* event) override;

private:
    [[nodiscard]] QvError extractPayload(const QvPlistValue& payload);

    QLabel* fJobID = nullptr;
    QLabel* fDate = nullptr;
    QLabel* fStatusDisplayString = nullptr;
    // The report activity: a bar in the busy range, shown while a report is being made.
    QProgressBar* fProgress = nullptr;
    QvPlistValue fArchiveData;
    std::optional<std::string> fUUID;
    std::optional<int32_t> fStatusCode;
    // What a job that passed lacks on its drives, in its row's words; empty for none.
    QString fWarning;
    std::optional<int32_t> fReportFormat;
    bool fIsGeneratingAReport = false;
};
