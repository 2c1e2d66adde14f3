# Writes the build stamp source (run at build time through `cmake -P`); the file is only replaced
# when its text changes.
string(TIMESTAMP build_date "%b %d %Y")
string(TIMESTAMP build_time "%H:%M:%S")
set(text "// Generated at build time; do not edit.\n#include \"platform/BuildInfo.h\"\n#include \"MavrelVersion.h\"\n\nconst char* QvBuildVersionText() { return MAVREL_VERSION_TEXT; }\nconst char* QvBuildDateText() { return \"${build_date}\"; }\nconst char* QvBuildTimeText() { return \"${build_time}\"; }\nconst char* QvApplicationIdentifier() { return MAVREL_APPLICATION_IDENTIFIER; }\n")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old_text)
    if(old_text STREQUAL text)
        return()
    endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
