# The Debian package's own texts, from the build settings: its Maintainer, and its copyright file and
# changelog (Packaging/copyright.in, Packaging/changelog.Debian.in), written into
# TAMBROOK_PACKAGE_DOCUMENTS_DIR. A setting that cannot make a valid package stops the configure here,
# before anything is built.
#
# Also runs as a script: cmake -DTAMBROOK_PACKAGE_DOCUMENTS_DIR=<folder> -DPROJECT_VERSION=<version>
#   -DTAMBROOK_DEBIAN_PACKAGE_NAME=<name> [-DOSTREL_...=<value>]... [-DTAMBROOK_PACKAGE_MAINTAINER=...]
#   -P DebianPackage.cmake
cmake_minimum_required(VERSION 3.25)

# The Maintainer, "Name <address>": the control file's Maintainer field and the signature of the
# changelog entry. Without the setting it is Kestrova Labs at the support address that the application
# names.
set(TAMBROOK_PACKAGE_MAINTAINER "" CACHE STRING
    "The Debian package's Maintainer, Name <address> (empty: Kestrova Labs <OSTREL_SUPPORT_EMAIL>)")

# Stops the configure unless `value` is "Name <user@host.domain>" on one line: a line break would start
# a field of its own in the control file, and a name with the characters that separate, quote or comment
# the parts of a mail address, or an address other than plain atoms, is one that Debian's tools misread.
function(tambrook_check_package_maintainer setting value)
    string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 127
           controls)
    string(REGEX MATCH "[${controls}]" control "${value}")
    if(NOT control STREQUAL "")
        message(FATAL_ERROR "${setting} holds a line break or another control character, which cannot stand in "
                            "the Debian package's control file; give it as one line: Name <address>.")
    endif()
    if(NOT value MATCHES "<[^<>]*@[^<>]*>")
        message(FATAL_ERROR "${setting} \"${value}\" has no address; give it as Name <address>, for example "
                            "Kestrova Labs <support@tambrook.example>.")
    endif()
    set(name "[^][<>,;:\"()\\\\@ ]([^][<>,;:\"()\\\\@]*[^][<>,;:\"()\\\\@ ])?")
    set(atom "[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+")
    set(label "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
    if(NOT value MATCHES "^${name} <${atom}(\\.${atom})*@${label}(\\.${label})+>$")
        message(FATAL_ERROR "${setting} \"${value}\" is not of the form Name <address>: a name without "
                            "< > , ; : \" ( ) [ ] \\ @, one blank, and an address user@host.domain in angle "
                            "brackets, for example Kestrova Labs <support@tambrook.example>.")
    endif()
endfunction()

if(NOT "${TAMBROOK_PACKAGE_MAINTAINER}" STREQUAL "")
    tambrook_check_package_maintainer(TAMBROOK_PACKAGE_MAINTAINER "${TAMBROOK_PACKAGE_MAINTAINER}")
    set(TAMBROOK_PACKAGE_MAINTAINER_FIELD "${TAMBROOK_PACKAGE_MAINTAINER}")
elseif(NOT "${OSTREL_SUPPORT_EMAIL}" STREQUAL "")
    set(TAMBROOK_PACKAGE_MAINTAINER_FIELD "Kestrova Labs <${OSTREL_SUPPORT_EMAIL}>")
    tambrook_check_package_maintainer("The Maintainer made from OSTREL_SUPPORT_EMAIL"
                                      "${TAMBROOK_PACKAGE_MAINTAINER_FIELD}")
elseif(NOT "${OSTREL_BUILD_NUMBER}" STREQUAL "")
    message(FATAL_ERROR "The Debian package of this build needs a Maintainer with an address: set "
                        "TAMBROOK_PACKAGE_MAINTAINER (Name <address>) or OSTREL_SUPPORT_EMAIL.")
else()
    # A build that is not packaged for release may have no address to give; cpack still needs a name.
    set(TAMBROOK_PACKAGE_MAINTAINER_FIELD "Kestrova Labs")
endif()

# The package's Version is <version>-<build>; builds without a build number are build 0.
if("${OSTREL_BUILD_NUMBER}" STREQUAL "")
    set(TAMBROOK_PACKAGE_BUILD 0)
else()
    set(TAMBROOK_PACKAGE_BUILD ${OSTREL_BUILD_NUMBER})
endif()
set(TAMBROOK_DEBIAN_VERSION ${PROJECT_VERSION}-${TAMBROOK_PACKAGE_BUILD})
# The changelog entry's date and the copyright's year: now, or SOURCE_DATE_EPOCH where it is set.
string(TIMESTAMP TAMBROOK_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP TAMBROOK_PACKAGE_YEAR "%Y" UTC)

# The copyright holder as the About window names it (OSTREL_COPYRIGHT), without the copyright sign and
# "All rights reserved.", which the licence paragraph says instead. Debian wants the years beside the
# holder: the line's own, or else the year of this build.
string(REGEX REPLACE "^((Copyright|Copr\\.|©|\\([Cc]\\))[ ]*)+" "" TAMBROOK_COPYRIGHT_NOTICE "${OSTREL_COPYRIGHT}")
string(REGEX REPLACE "[ .]*[Aa]ll [Rr]ights [Rr]eserved\\.?[ ]*$" "" TAMBROOK_COPYRIGHT_NOTICE
                     "${TAMBROOK_COPYRIGHT_NOTICE}")
string(REGEX REPLACE "^[0-9]+([ ,-]+[0-9]+)*,?[ ]+" "" TAMBROOK_COPYRIGHT_HOLDER "${TAMBROOK_COPYRIGHT_NOTICE}")
if(NOT TAMBROOK_COPYRIGHT_HOLDER MATCHES "[A-Za-z]")
    message(FATAL_ERROR "OSTREL_COPYRIGHT \"${OSTREL_COPYRIGHT}\" names no copyright holder, which the Debian "
                        "package's copyright file needs; for example \"Copyright © Kestrova Labs. All rights "
                        "reserved.\"")
endif()
if(NOT TAMBROOK_COPYRIGHT_NOTICE MATCHES "(^|[^0-9])[0-9][0-9][0-9][0-9]([^0-9]|$)")
    set(TAMBROOK_COPYRIGHT_NOTICE "${TAMBROOK_PACKAGE_YEAR} ${TAMBROOK_COPYRIGHT_NOTICE}")
endif()

if(NOT CMAKE_SCRIPT_MODE_FILE)
    set(TAMBROOK_PACKAGE_DOCUMENTS_DIR ${TAMBROOK_PACKAGING_OUTPUT_DIR})
endif()
foreach(document copyright changelog.Debian)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/../Packaging/${document}.in ${TAMBROOK_PACKAGE_DOCUMENTS_DIR}/${document}
                   @ONLY)
endforeach()
