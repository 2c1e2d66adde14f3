#pragma once
// An index whose package runs past the end of the file, as a damaged clip could carry. Our MXF
// library refuses to answer such a length itself, so the clip test program is linked with its
// package-length call wrapped (-Wl,--wrap=arrimxf_get_cp_length): while a PackageLengthAnswer is
// alive, every package length the library is asked for on any thread is the one given; otherwise
// the library answers.

#include <cstdint>

namespace arritest {

class PackageLengthAnswer
{
public:
    explicit PackageLengthAnswer(uint64_t length);
    ~PackageLengthAnswer();
    PackageLengthAnswer(const PackageLengthAnswer&) = delete;
    PackageLengthAnswer& operator=(const PackageLengthAnswer&) = delete;
};

} // namespace arritest
