# Tests that talk to devices emulated by a umockdev testbed (Tests/ZI3USBTransportTests/Emulated):
# each such test runs under umockdev-wrapper, which preloads umockdev's library so that the test
# process sees the testbed's /sys and /dev.
#
# The wrapper puts its library first in LD_PRELOAD, and AddressSanitizer and ThreadSanitizer stop
# a program whose first loaded library is not their runtime. In a sanitizer build the wrapper
# therefore starts the test through env with the runtime put back in front of umockdev's library;
# the runtime's own interceptors then pass each call on to umockdev's, which passes it to the C
# library.
include_guard(GLOBAL)

find_program(ZI3_UMOCKDEV_WRAPPER umockdev-wrapper REQUIRED)
set(ZI3_EMULATED_DEVICE_LAUNCHER ${ZI3_UMOCKDEV_WRAPPER})

set(_zi3_sanitizer_runtime "")
if(ZI3_SANITIZERS MATCHES "address")
    set(_zi3_sanitizer_runtime libasan.so)
elseif(ZI3_SANITIZERS MATCHES "thread")
    set(_zi3_sanitizer_runtime libtsan.so)
endif()
if(_zi3_sanitizer_runtime)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_zi3_sanitizer_runtime}
                    OUTPUT_VARIABLE _zi3_sanitizer_runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${_zi3_sanitizer_runtime_path}" OR NOT EXISTS "${_zi3_sanitizer_runtime_path}")
        message(FATAL_ERROR "The compiler does not name its ${_zi3_sanitizer_runtime}, which the "
                            "emulated-device tests must preload")
    endif()
    get_filename_component(_zi3_sanitizer_runtime_path "${_zi3_sanitizer_runtime_path}" REALPATH)
    list(APPEND ZI3_EMULATED_DEVICE_LAUNCHER env
         "LD_PRELOAD=${_zi3_sanitizer_runtime_path}:libumockdev-preload.so.0")
    if(ZI3_SANITIZERS MATCHES "thread")
        # umockdev, GLib and libusb are not built with ThreadSanitizer; see the file.
        list(APPEND ZI3_EMULATED_DEVICE_LAUNCHER
             "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Tests/ZI3USBTransportTests/Emulated/Testbed/thread-sanitizer.supp")
    endif()
endif()
# Kept for every directory that adds such tests, not only the first one to include this file.
set_property(GLOBAL PROPERTY ZI3_EMULATED_DEVICE_LAUNCHER "${ZI3_EMULATED_DEVICE_LAUNCHER}")

# Discovers the GoogleTest cases of the target and runs each under the launcher, labelled
# "emulated-device".
function(zi3_add_emulated_device_tests target)
    get_property(launcher GLOBAL PROPERTY ZI3_EMULATED_DEVICE_LAUNCHER)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS emulated-device)
endfunction()
