# One static library per source folder; a folder without sources yet is an INTERFACE target, so
# later work only adds files. Links go one way: platform <- foundation <- {mxf, jobcenter} <- clips
# <- shell <- ui <- app.

set(MAVREL_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")

# mavrel_library(<name> FOLDERS <folder relative to src>... [DEPENDS <target>...] [PACKAGES <target>...]
#                [EXCLUDE <file name>...])
function(mavrel_library name)
    cmake_parse_arguments(ARG "" "" "FOLDERS;DEPENDS;PACKAGES;EXTRA_SOURCES;EXCLUDE" ${ARGN})
    set(sources ${ARG_EXTRA_SOURCES})
    foreach(folder ${ARG_FOLDERS})
        file(GLOB folder_sources CONFIGURE_DEPENDS
             "${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp")
        foreach(excluded ${ARG_EXCLUDE})
            list(FILTER folder_sources EXCLUDE REGEX "/${excluded}$")
        endforeach()
        list(APPEND sources ${folder_sources})
    endforeach()

    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${MAVREL_GENERATED_DIR}")
        target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} ${ARG_PACKAGES})
        mavrel_apply_flags(${name})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src" "${MAVREL_GENERATED_DIR}")
        target_link_libraries(${name} INTERFACE ${ARG_DEPENDS} ${ARG_PACKAGES})
    endif()
    set_property(GLOBAL APPEND PROPERTY MAVREL_LIBRARIES ${name})
endfunction()

# mavrel_test_executable(<folder under tests/> <library> [LABEL <label>] [NAME <target>]
#                        [MAIN <test main library>] [EXCLUDE_FOLDERS <sub-folder>...])
# Builds <folder>_tests (or NAME) from tests/<folder>/**/*.cpp, leaving out the sub-folders named,
# linked with the test main (mavrel_test_main unless MAIN names another) and registers every
# GoogleTest test with CTest. Suites named *Concurrency also carry the label "tsan"; suites named
# *StressConcurrency carry "tsan" and "slow"; suites named *Mount carry "mount". Every test has a
# timeout, so a hang fails quickly.
function(mavrel_test_executable folder library)
    cmake_parse_arguments(ARG "" "LABEL;NAME;MAIN" "EXCLUDE_FOLDERS" ${ARGN})
    if(NOT ARG_LABEL)
        set(ARG_LABEL backend)
    endif()
    if(NOT ARG_MAIN)
        set(ARG_MAIN mavrel_test_main)
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp")
    foreach(excluded ${ARG_EXCLUDE_FOLDERS})
        list(FILTER sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/tests/${folder}/${excluded}/")
    endforeach()
    if(NOT sources)
        return()
    endif()
    if(ARG_NAME)
        set(target ${ARG_NAME})
    else()
        set(target ${folder}_tests)
    endif()
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE ${library} mavrel_test_support ${ARG_MAIN})
    mavrel_apply_flags(${target})
    add_dependencies(${target} mavrel_resources)
    mavrel_register_gtests(${target} ${ARG_LABEL})
endfunction()

# Discovery runs at test time (sanitizer binaries never run during the build). List-valued test
# properties cannot pass through discovery's PROPERTIES, so a small script, included after the
# discovered tests, sets labels and the pinned environment on each of them by name.
# What a desktop session or the developer's shell may set and that would change what a test sees
# (the scale and font resolution of every window, the style, the platform theme, the program's own
# appearance and dialog answers) is emptied, which Qt and the program read as unset.
set(MAVREL_TEST_ENVIRONMENT
    "TZ=UTC;LANG=C.UTF-8;LC_ALL=C.UTF-8;LANGUAGE=;QT_QPA_PLATFORM=offscreen;QT_QPA_PLATFORMTHEME=;QT_STYLE_OVERRIDE=;QT_SCALE_FACTOR=;QT_SCREEN_SCALE_FACTORS=;QT_FONT_DPI=;MAVREL_APPEARANCE=;MAVREL_AUTO_ANSWER=")

function(mavrel_register_gtests target label)
    # group, GoogleTest filter, labels joined by "|", timeout in seconds
    set(groups plain "-*Concurrency.*:*Mount.*" "${label}" 120
               tsan "*Concurrency.*-*StressConcurrency.*" "${label}|tsan" 300
               stress "*StressConcurrency.*" "${label}|tsan|slow" 600
               mount "*Mount.*" "${label}|mount" 300)
    set(script "")
    while(groups)
        list(POP_FRONT groups group filter labels timeout)
        string(REPLACE "|" ";" labels "${labels}")
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
            TEST_FILTER "${filter}"
            TEST_LIST ${target}_${group}_TESTS
            PROPERTIES TIMEOUT ${timeout})
        string(APPEND script
            "foreach(name IN LISTS ${target}_${group}_TESTS)\n"
            "  set_tests_properties(\"\${name}\" PROPERTIES LABELS \"${labels}\" ENVIRONMENT \"${MAVREL_TEST_ENVIRONMENT}\")\n"
            # Tests that take loop devices or mount run one at a time: loop-device allocation races.
            "  if(name MATCHES \"Mount\\\\.|LoopDevice\")\n"
            "    set_tests_properties(\"\${name}\" PROPERTIES RESOURCE_LOCK loopdevices)\n"
            "  endif()\n"
            "endforeach()\n")
    endwhile()
    set(script_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_test_properties.cmake")
    file(WRITE "${script_file}" "${script}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script_file}")
endfunction()
