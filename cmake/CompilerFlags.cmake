# Warnings and sanitizers for the project's own targets (applied through mavrel_apply_flags).

set(MAVREL_WARNINGS -Wall -Wextra -Wformat=2)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND MAVREL_WARNINGS -Werror)
endif()

set(MAVREL_SANITIZER_FLAGS "")
if(MAVREL_SANITIZE STREQUAL "address")
    set(MAVREL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(MAVREL_SANITIZE STREQUAL "thread")
    set(MAVREL_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT MAVREL_SANITIZE STREQUAL "")
    message(FATAL_ERROR "MAVREL_SANITIZE must be empty, 'address' or 'thread'")
endif()

if(MAVREL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "The fuzz build needs clang (CMAKE_CXX_COMPILER=clang++)")
    endif()
    # Libraries get coverage and sanitizers; only the fuzz executables link libFuzzer's main.
    set(MAVREL_SANITIZER_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
endif()

function(mavrel_apply_flags target)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        return()
    endif()
    target_compile_options(${target} PRIVATE ${MAVREL_WARNINGS} ${MAVREL_SANITIZER_FLAGS})
    target_link_options(${target} PRIVATE ${MAVREL_SANITIZER_FLAGS})
endfunction()
