#include "offload/BenchJob.h"

#include "jobcenter/jobs/PathInfo.h"

#include <cstring>
#include <fstream>

void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double ProcessMemoryKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::strlen(field)));
    return 0;
}

QvPlistValue BenchJobDictionary(const std::string& jobID, const std::string& source,
                                const std::vector<std::string>& destinations)
{
    const auto payload = [](const char* key, int64_t type, const std::string& data) {
        QvPlistValue value = QvPlistValue::MakeDictionary();
        value.dictionary()->set("Key", QvPlistValue::MakeString(key));
        value.dictionary()->set("DataType", QvPlistValue::MakeInteger(type));
        value.dictionary()->set("Data", QvPlistValue::MakeString(data));
        return value;
    };
    QvPlistValue dictionary = QvPlistValue::MakeDictionary();
    QvPlistValue job = QvPlistValue::MakeArray(), sources = QvPlistValue::MakeArray(),
                 targets = QvPlistValue::MakeArray();
    job.array()->append(payload("kJobIDKey", 2, jobID));
    sources.array()->append(payload(kDefaultFileSystemKey, 9, source));
    for (const std::string& destination : destinations)
        targets.array()->append(payload(kDefaultFileSystemKey, 9, destination));
    dictionary.dictionary()->set("kJobFrameType", job);
    dictionary.dictionary()->set("kSourcesFrameType", sources);
    dictionary.dictionary()->set("kDestinationFrameType", targets);
    return dictionary;
}
