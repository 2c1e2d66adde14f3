// The wrapper of the MXF library's package length, so tests can hand in a length past the file's end.

#include "clips/support/ArriMxfPackageLength.h"

#include "mxf/ArriMxfLibrary.h"

#include <atomic>

namespace {

// 0: the library answers.
std::atomic<uint64_t> gLength{0};

} // namespace

extern "C" {
int __real_arrimxf_get_cp_length(arrimxf_file_t* file, uint64_t frame, uint64_t* length);

int __wrap_arrimxf_get_cp_length(arrimxf_file_t* file, uint64_t frame, uint64_t* length)
{
    const int status = __real_arrimxf_get_cp_length(file, frame, length);
    const uint64_t answer = gLength.load();
    if (status != ARRIMXF_OK || answer == 0)
        return status;
    *length = answer;
    return ARRIMXF_OK;
}
}

namespace arritest {

PackageLengthAnswer::PackageLengthAnswer(uint64_t length)
{
    gLength.store(length);
}

PackageLengthAnswer::~PackageLengthAnswer()
{
    gLength.store(0);
}

} // namespace arritest
