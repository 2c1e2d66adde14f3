// Runs the plug-in loaders from wherever it was copied to and prints what they answered, one
// line per command, in order:
//   braw            a Blackmagic RAW factory through the normal search: "braw=ok" or "braw=null"
//   braw-helpers    each helper forwarder's answer
//   copy:<from>:<to>  copies a file (to put a plug-in in place between two calls)

#include "clips/vendor/braw/BlackmagicRawApiLoader.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string command = argv[i];
        if (command == "braw") {
            IBlackmagicRawFactory* factory = CreateBlackmagicRawFactoryInstance();
            std::printf("braw=%s\n", factory != nullptr ? "ok" : "null");
            if (factory != nullptr)
                factory->Release();
        } else if (command == "braw-helpers") {
            std::printf("VariantInit=%d\n", VariantInit(nullptr));
            std::printf("VariantClear=%d\n", VariantClear(nullptr));
            std::printf("SafeArrayCreate=%s\n", SafeArrayCreate(0, 1, nullptr) != nullptr ? "array" : "null");
            std::printf("SafeArrayGetVartype=%d\n", SafeArrayGetVartype(nullptr, nullptr));
            std::printf("SafeArrayGetLBound=%d\n", SafeArrayGetLBound(nullptr, 0, nullptr));
            std::printf("SafeArrayGetUBound=%d\n", SafeArrayGetUBound(nullptr, 0, nullptr));
            std::printf("SafeArrayAccessData=%d\n", SafeArrayAccessData(nullptr, nullptr));
            std::printf("SafeArrayUnaccessData=%d\n", SafeArrayUnaccessData(nullptr));
            std::printf("SafeArrayDestroy=%d\n", SafeArrayDestroy(nullptr));
        } else if (command.rfind("copy:", 0) == 0) {
            const size_t split = command.find(':', 5);
            std::error_code error;
            std::filesystem::copy_file(command.substr(5, split - 5), command.substr(split + 1),
                                       std::filesystem::copy_options::overwrite_existing, error);
            std::printf("copy=%s\n", error ? "failed" : "ok");
        } else {
            std::fprintf(stderr, "unknown command %s\n", command.c_str());
            return 2;
        }
    }
    return 0;
}
