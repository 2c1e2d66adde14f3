# Writes the notices of the libraries the program uses: for each Debian package of PACKAGES, a line
# of 78 "=", the package's name, and its copyright file as the package ships it.
# Usage: cmake -DPACKAGES=a,b -DOUTPUT=file -P AssembleLicences.cmake
string(REPLACE "," ";" PACKAGES "${PACKAGES}")
string(REPEAT "=" 78 rule)
set(text "")
foreach(package IN LISTS PACKAGES)
    set(copyright "/usr/share/doc/${package}/copyright")
    if(NOT EXISTS "${copyright}")
        message(FATAL_ERROR "No copyright file for ${package} (${copyright}); install it or drop it from the list")
    endif()
    file(READ "${copyright}" notice)
    string(APPEND text "\n${rule}\n${package}\n\n${notice}")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${text}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
