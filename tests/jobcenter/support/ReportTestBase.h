#pragma once
// The frame of the archive and report tests: the test's own data folder, a recording shell (its
// system record, alerts and log), fixed machine facts for the reports, and a folder for jobs and
// files.

#include "jobcenter/support/ArchiveFixture.h"
#include "support/RecordingShellServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace mavrel::test {

class ReportTestBase : public DataHomeTest
{
protected:
    std::string jobsFolder() const { return fRoot.path() + "/Jobs"; }
    const std::string& filesRoot() const { return fRoot.path(); }
    BuiltArchive build(const FixtureJob& job) { return BuildArchive(job, jobsFolder(), filesRoot()); }

    // A path quoted for /bin/sh.
    static std::string Quoted(const std::string& text)
    {
        std::string quoted = "'";
        for (const char c : text)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }

    ScopedTempDir fRoot;
    std::shared_ptr<RecordingShellServices> fShell = std::make_shared<RecordingShellServices>();
    ScopedShellServices fScopedShell{fShell};
    std::shared_ptr<FixedReportEnvironment> fEnvironment = std::make_shared<FixedReportEnvironment>();
    ScopedReportEnvironment fScopedEnvironment{fEnvironment};
};

} // namespace mavrel::test
