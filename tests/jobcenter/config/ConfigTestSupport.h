#pragma once
// Helpers shared by the configuration-file tests.

#include "platform/QvPlistCodec.h"
#include "platform/QvPlistValue.h"
#include "support/RecordingShellServices.h"
#include "support/TestSupport.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mavrel::test {

inline QvPlistValue ReadPlistFile(const std::string& path)
{
    const std::string bytes = ReadFile(path);
    return QvPlistRead(bytes.data(), bytes.size());
}

// The frame keys and, per frame, the payload keys in file order, as an independent reader
// (Python's plistlib) sees them; nullopt when python3 is missing.
inline std::optional<std::string> PythonKeyOrder(const std::string& path)
{
    return RunShell("python3 -c 'import plistlib,sys\n"
                    "d=plistlib.load(open(sys.argv[1],\"rb\"))\n"
                    "print(\";\".join(k+\":\"+\",\".join(p[\"Key\"] for p in v) for k,v in d.items()))' '" +
                    path + "'");
}

// Installs a recording shell for the scope.
class ScopedRecordingShell
{
public:
    ScopedRecordingShell() : fShell(std::make_shared<RecordingShellServices>())
    {
        fPrevious = QvShellServicesInstall(fShell);
    }
    ~ScopedRecordingShell() { QvShellServicesInstall(fPrevious); }
    RecordingShellServices& operator*() const { return *fShell; }
    RecordingShellServices* operator->() const { return fShell.get(); }

private:
    std::shared_ptr<RecordingShellServices> fShell;
    std::shared_ptr<QvShellServices> fPrevious;
};

} // namespace mavrel::test
