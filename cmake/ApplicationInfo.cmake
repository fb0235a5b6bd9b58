# The application's Info table: typed entries compiled into Tambrook MIDI (Shell/ApplicationInfo.h).
# Only a packaging build sets the build number and the update entries; every other build (development,
# `make release`, `make run`) leaves them empty, and the application then runs with updates not
# configured and reports itself as a development build.
set(OSTREL_BUILD_NUMBER "" CACHE STRING
    "Build number of a packaging build, the Info table's CFBundleVersion (empty in other builds)")
set(OSTREL_UPDATE_FEED_URL "" CACHE STRING "Update entry: the update feed's address")
set(OSTREL_UPDATE_CHANNEL "" CACHE STRING "Update entry: the update channel (stable)")
set(OSTREL_UPDATE_PUBLIC_KEY "" CACHE STRING
    "Update entry: the base64 Ed25519 public key that signs the feed and the packages")
set(OSTREL_UPDATE_REQUIRE_SIGNED_FEED "" CACHE STRING "Update entry, a Boolean: true or false")
set(OSTREL_UPDATE_VERIFY_BEFORE_EXTRACTION "" CACHE STRING "Update entry, a Boolean: true or false")
set(OSTREL_UPDATE_FAILURE_EXPIRATION "" CACHE STRING
    "Update entry, an integer: seconds a failed feed check may be bridged by an earlier feed (0)")
set(OSTREL_UPDATE_HOST "updates.tambrook.example" CACHE STRING
    "The one host that serves the update feed and packages")
set(OSTREL_SUPPORT_EMAIL "" CACHE STRING
    "The support e-mail address that the application names (empty: none named)")
set(OSTREL_COPYRIGHT "Copyright © Kestrova Labs. All rights reserved." CACHE STRING
    "The copyright line of the About window, NSHumanReadableCopyright (one line)")
set(OSTREL_SUPPORT_URL "" CACHE STRING
    "The support page that the problem report links to, OstrelSupportURL (https only; empty: no link)")
set(OSTREL_DONATION_URL "" CACHE STRING
    "The maker's donation page, opened from the Help menu (empty: no such menu item)")

include(${CMAKE_CURRENT_LIST_DIR}/WriteApplicationInfo.cmake)
tambrook_write_application_info(${CMAKE_BINARY_DIR}/generated/ApplicationInfoEntries.inc)
