# The build stamp honours SOURCE_DATE_EPOCH (in UTC), so two builds of one commit carry the same date.
# Usage: cmake -DWRITER=cmake/WriteBuildStamp.cmake -DSCRATCH=<folder> -P BuildStampTest.cmake
set(ENV{SOURCE_DATE_EPOCH} 86399)
set(output "${SCRATCH}/BuildStamp.cpp")
file(REMOVE "${output}")
set(OUTPUT "${output}")
include("${WRITER}")
file(READ "${output}" text)
if(NOT text MATCHES "QvSetBuildStamp\\(\"Jan 01 1970\", \"23:59:59\"\\)")
    message(FATAL_ERROR "The stamp does not carry SOURCE_DATE_EPOCH's date and time:\n${text}")
endif()
message(STATUS "Build stamp fixed by SOURCE_DATE_EPOCH")
