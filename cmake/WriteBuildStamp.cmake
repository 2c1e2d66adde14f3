# Writes the build stamp source that only the program links (run through `cmake -P` when one of the
# program's libraries changed). SOURCE_DATE_EPOCH, when set, fixes the date and time (in UTC) for a
# reproducible build.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    string(TIMESTAMP build_date "%b %d %Y" UTC)
    string(TIMESTAMP build_time "%H:%M:%S" UTC)
else()
    string(TIMESTAMP build_date "%b %d %Y")
    string(TIMESTAMP build_time "%H:%M:%S")
endif()
set(text "// Generated at build time; do not edit.\n#include \"platform/BuildInfo.h\"\n\nvoid QvInstallBuildStamp()\n{\n    QvSetBuildStamp(\"${build_date}\", \"${build_time}\");\n}\n")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old_text)
    if(old_text STREQUAL text)
        return()
    endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
