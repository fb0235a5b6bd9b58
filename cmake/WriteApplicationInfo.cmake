# Writes the entries of the application's Info table as C++ initialisers, each with its type, from
# the build settings of cmake/ApplicationInfo.cmake. A value that does not fit its entry's type stops
# the build here rather than becoming an entry the application would read as missing.
#
# Also runs as a script: cmake -DOUTPUT=<file> [-DOSTREL_...=<value>]... -P WriteApplicationInfo.cmake
cmake_minimum_required(VERSION 3.25)

set(TAMBROOK_UPDATE_SETTINGS
    OSTREL_UPDATE_FEED_URL
    OSTREL_UPDATE_CHANNEL
    OSTREL_UPDATE_PUBLIC_KEY
    OSTREL_UPDATE_REQUIRE_SIGNED_FEED
    OSTREL_UPDATE_VERIFY_BEFORE_EXTRACTION
    OSTREL_UPDATE_FAILURE_EXPIRATION)

# A C++ string literal of the text; control characters would not survive the trip.
function(tambrook_info_text_literal setting value output)
    string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 127
           controls)
    string(REGEX MATCH "[${controls}]" control "${value}")
    if(NOT control STREQUAL "")
        message(FATAL_ERROR "${setting} holds a control character; it must be one line of text.")
    endif()
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    set(${output} "std::string(\"${value}\")" PARENT_SCOPE)
endfunction()

function(tambrook_write_application_info output)
    set(entries "")
    # Appends the entry whose C++ value is in the variable `literal` (a variable, not a macro argument,
    # so that the escapes in it are not read a second time).
    macro(add_entry key)
        string(APPEND entries "    {\"${key}\", ApplicationInfoValue{${literal}}},\n")
    endmacro()
    macro(add_text_entry key setting)
        if(NOT "${${setting}}" STREQUAL "")
            tambrook_info_text_literal(${setting} "${${setting}}" literal)
            add_entry(${key})
        endif()
    endmacro()
    macro(add_boolean_entry key setting)
        if(NOT "${${setting}}" STREQUAL "")
            if(NOT "${${setting}}" MATCHES "^(true|false)$")
                message(FATAL_ERROR "${setting} is a Boolean entry: true or false, not \"${${setting}}\".")
            endif()
            set(literal "${${setting}}")
            add_entry(${key})
        endif()
    endmacro()
    macro(add_integer_entry key setting)
        if(NOT "${${setting}}" STREQUAL "")
            if(NOT "${${setting}}" MATCHES "^-?(0|[1-9][0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?)$")
                message(FATAL_ERROR "${setting} is an integer entry (decimal, at most 18 digits), not \"${${setting}}\".")
            endif()
            set(literal "std::int64_t{${${setting}}}")
            add_entry(${key})
        endif()
    endmacro()

    set(updates_set "")
    foreach(setting IN LISTS TAMBROOK_UPDATE_SETTINGS)
        if(NOT "${${setting}}" STREQUAL "")
            list(APPEND updates_set ${setting})
        endif()
    endforeach()
    if(updates_set AND "${OSTREL_BUILD_NUMBER}" STREQUAL "")
        list(JOIN updates_set ", " named)
        message(FATAL_ERROR "The update settings (${named}) need OSTREL_BUILD_NUMBER, the build number that "
                            "the Info table carries as CFBundleVersion and the update gate compares.")
    endif()
    if(NOT "${OSTREL_BUILD_NUMBER}" STREQUAL "")
        # Written back digit for digit by the update gate, so no sign, blank or leading zero.
        if(NOT OSTREL_BUILD_NUMBER MATCHES "^(0|[1-9][0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?)$")
            message(FATAL_ERROR "OSTREL_BUILD_NUMBER must be a decimal number without sign or leading zeros "
                                "(at most 18 digits), not \"${OSTREL_BUILD_NUMBER}\".")
        endif()
        if("${PROJECT_VERSION}" STREQUAL "")
            message(FATAL_ERROR "PROJECT_VERSION is needed for CFBundleShortVersionString.")
        endif()
        tambrook_info_text_literal(PROJECT_VERSION "${PROJECT_VERSION}" literal)
        add_entry(CFBundleShortVersionString)
        tambrook_info_text_literal(OSTREL_BUILD_NUMBER "${OSTREL_BUILD_NUMBER}" literal)
        add_entry(CFBundleVersion)
    endif()
    # The verifier has the key compiled in too; a release whose key cannot be right is stopped here
    # rather than shipped with updates that never work.
    if(NOT "${OSTREL_UPDATE_PUBLIC_KEY}" STREQUAL "" AND
       NOT OSTREL_UPDATE_PUBLIC_KEY MATCHES "^[A-Za-z0-9+/][A-Za-z0-9+/][A-Za-z0-9+/][A-Za-z0-9+/]+[AEIMQUYcgkosw048]=$")
        message(FATAL_ERROR "OSTREL_UPDATE_PUBLIC_KEY must be the base64 text of a 32-byte Ed25519 public key "
                            "(tools/sign-update public-key), not \"${OSTREL_UPDATE_PUBLIC_KEY}\".")
    endif()
    string(LENGTH "${OSTREL_UPDATE_PUBLIC_KEY}" key_length)
    if(NOT key_length EQUAL 0 AND NOT key_length EQUAL 44)
        message(FATAL_ERROR "OSTREL_UPDATE_PUBLIC_KEY must be the base64 text of a 32-byte Ed25519 public key "
                            "(tools/sign-update public-key): 44 characters, not ${key_length}.")
    endif()
    add_text_entry(OstrelUpdateFeedURL OSTREL_UPDATE_FEED_URL)
    add_text_entry(OstrelUpdateChannel OSTREL_UPDATE_CHANNEL)
    add_text_entry(OstrelUpdatePublicEDKey OSTREL_UPDATE_PUBLIC_KEY)
    add_boolean_entry(OstrelUpdateRequireSignedFeed OSTREL_UPDATE_REQUIRE_SIGNED_FEED)
    add_boolean_entry(OstrelUpdateVerifyBeforeExtraction OSTREL_UPDATE_VERIFY_BEFORE_EXTRACTION)
    add_integer_entry(OstrelUpdateSignedFeedFailureExpiration OSTREL_UPDATE_FAILURE_EXPIRATION)
    add_text_entry(OstrelUpdateHost OSTREL_UPDATE_HOST)
    add_text_entry(OstrelSupportEmail OSTREL_SUPPORT_EMAIL)
    add_text_entry(OstrelDonationURL OSTREL_DONATION_URL)

    # Rewritten only when it changes, so that reconfiguring does not rebuild the application.
    set(content "// Written by cmake/WriteApplicationInfo.cmake from the build settings.\n${entries}")
    set(previous "")
    if(EXISTS "${output}")
        file(READ "${output}" previous)
    endif()
    if(NOT previous STREQUAL content)
        file(WRITE "${output}" "${content}")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(NOT DEFINED OUTPUT)
        message(FATAL_ERROR "Usage: cmake -DOUTPUT=<file> [-DOSTREL_...=<value>]... -P ${CMAKE_CURRENT_LIST_FILE}")
    endif()
    tambrook_write_application_info("${OUTPUT}")
endif()
