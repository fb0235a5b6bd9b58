# Where `cmake --install` puts the programs and the MIDI service's files, fixed when the build is
# configured. The install prefix is the application's own tree: its helper programs, the service
# executable and the scripts that install the service live in <prefix>/libexec/tambrook-midi. The
# installed service itself, its unit and the polkit action live in fixed system folders, whatever the
# prefix, because root runs them and the system's service manager and polkit look nowhere else.
#
# Later targets install into the same layout with the relative destinations below
# (install(TARGETS x RUNTIME DESTINATION ${TAMBROOK_BIN_DESTINATION})).

# The prefix is written into the service unit, the polkit action and the installer script, where a
# blank, a quote, a percent sign or a dollar sign would change what they mean.
if(NOT CMAKE_INSTALL_PREFIX MATCHES "^[A-Za-z0-9._+/-]+$")
    message(FATAL_ERROR "CMAKE_INSTALL_PREFIX \"${CMAKE_INSTALL_PREFIX}\" has characters other than "
                        "A-Z a-z 0-9 . _ + / -; it is written into the MIDI service unit, so choose another.")
endif()
if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_PREFIX}")
    message(FATAL_ERROR "CMAKE_INSTALL_PREFIX \"${CMAKE_INSTALL_PREFIX}\" must be an absolute path.")
endif()
cmake_path(SET TAMBROOK_INSTALL_PREFIX NORMALIZE "${CMAKE_INSTALL_PREFIX}")
if(NOT TAMBROOK_INSTALL_PREFIX STREQUAL "/")
    string(REGEX REPLACE "/+$" "" TAMBROOK_INSTALL_PREFIX "${TAMBROOK_INSTALL_PREFIX}")
endif()

# Relative destinations, for install() rules.
set(TAMBROOK_BIN_DESTINATION bin)
set(TAMBROOK_LIBEXEC_DESTINATION libexec/tambrook-midi)
set(TAMBROOK_SHARE_DESTINATION share/tambrook-midi)

# The application's copy of the MIDI service as a program in bin/ finds it from its own folder; the
# build tree keeps the same layout (cmake/ApplicationResources.cmake).
file(RELATIVE_PATH TAMBROOK_BUNDLE_FROM_PROGRAM /${TAMBROOK_BIN_DESTINATION} /${TAMBROOK_LIBEXEC_DESTINATION})

# Absolute locations, written into code, scripts and the unit.
cmake_path(APPEND TAMBROOK_INSTALL_PREFIX ${TAMBROOK_LIBEXEC_DESTINATION} OUTPUT_VARIABLE TAMBROOK_LIBEXEC_DIR)
cmake_path(GET TAMBROOK_INSTALL_PREFIX PARENT_PATH TAMBROOK_LEGACY_PROJECT_DIR)
set(TAMBROOK_SERVICE_SUPPORT_DIR /usr/local/libexec/ostrel-midi)
set(TAMBROOK_SERVICE_UNIT_NAME org.pedalforge.quenvale.midi.service)
set(TAMBROOK_SERVICE_UNIT_PATH /etc/systemd/system/${TAMBROOK_SERVICE_UNIT_NAME})
set(TAMBROOK_POLKIT_ACTION org.pedalforge.quenvale.midi.manage)
set(TAMBROOK_POLKIT_ACTIONS_DIR /usr/share/polkit-1/actions)
set(TAMBROOK_SYSTEMCTL /usr/bin/systemctl)
set(TAMBROOK_PKEXEC /usr/bin/pkexec)

# Software updates: the root-side installer that pkexec runs under its own polkit action, the verifier
# it runs on the package, the programs it installs with, where it keeps its copy of the package, and
# the largest package either side accepts.
cmake_path(APPEND TAMBROOK_LIBEXEC_DIR install-update.sh OUTPUT_VARIABLE TAMBROOK_UPDATE_INSTALLER)
cmake_path(APPEND TAMBROOK_LIBEXEC_DIR tambrook-update-verifier OUTPUT_VARIABLE TAMBROOK_UPDATE_VERIFIER)
set(TAMBROOK_UPDATE_POLKIT_ACTION org.pedalforge.quenvale.midi.update)
set(TAMBROOK_UPDATE_WORK_PARENT /var/tmp)
set(TAMBROOK_UPDATE_PACKAGE_LIMIT 268435456)
set(TAMBROOK_APT_GET /usr/bin/apt-get)
set(TAMBROOK_DPKG /usr/bin/dpkg)
set(TAMBROOK_DEBIAN_PACKAGE_NAME tambrook-midi)
# The Debian architecture this build is for: the package's Architecture field, its file name and the
# name the update gate expects all carry it.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE TAMBROOK_DEBIAN_ARCHITECTURE
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE architecture_status ERROR_QUIET)
if(NOT architecture_status EQUAL 0 OR NOT TAMBROOK_DEBIAN_ARCHITECTURE MATCHES "^[a-z0-9]+(-[a-z0-9]+)*$")
    message(FATAL_ERROR "dpkg --print-architecture did not name this build's Debian architecture.")
endif()

# Where the configured service files are written in the build tree (the tests read them there).
set(TAMBROOK_PACKAGING_OUTPUT_DIR ${CMAKE_BINARY_DIR}/Packaging)

# Folders are created readable by all and writable by root only, whatever the umask of the install:
# the service manager refuses to run an installer from a folder that others can write.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(TAMBROOK_PROGRAM_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(TAMBROOK_FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The paths above are baked into the build, so installing it under another prefix would leave an
# installer that points elsewhere; the guard refuses that before anything is copied.
configure_file(${CMAKE_CURRENT_LIST_DIR}/InstallPrefixGuard.cmake.in ${CMAKE_BINARY_DIR}/InstallPrefixGuard.cmake
               @ONLY)
install(SCRIPT ${CMAKE_BINARY_DIR}/InstallPrefixGuard.cmake ALL_COMPONENTS)
