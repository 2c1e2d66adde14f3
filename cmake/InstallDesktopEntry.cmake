# Runs at install time: writes the desktop entry, whose command names the program where it is
# installed (the prefix is known only now: `cmake --install --prefix` may change it), and installs
# it as share/applications/<identifier>.desktop. Expects MAVREL_DESKTOP_TEMPLATE, MAVREL_IDENTIFIER
# and MAVREL_SCRATCH (a folder for the file before it is installed).

set(MAVREL_TRY_EXEC "${CMAKE_INSTALL_PREFIX}/bin/mavrel")
# The command in double quotes, with the characters the desktop entry format reserves there escaped.
string(REPLACE "\\" "\\\\\\\\" quoted "${MAVREL_TRY_EXEC}")
foreach(reserved "\"" "`" "$")
    string(REPLACE "${reserved}" "\\\\${reserved}" quoted "${quoted}")
endforeach()
set(MAVREL_EXEC "\"${quoted}\"")

string(RANDOM LENGTH 12 scratch_name)
set(scratch "${MAVREL_SCRATCH}/desktop-entry-${scratch_name}")
configure_file("${MAVREL_DESKTOP_TEMPLATE}" "${scratch}/${MAVREL_IDENTIFIER}.desktop" @ONLY)
file(INSTALL "${scratch}/${MAVREL_IDENTIFIER}.desktop" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications")
file(REMOVE_RECURSE "${scratch}")
