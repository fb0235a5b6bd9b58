# Test sources repeat the same heavy instantiations (GoogleTest's assertions, the standard containers,
# JSON), and in the sanitizer builds each copy is instrumented again. Compiling a test program's
# sources a few at a time in one unit makes each copy once per batch instead of once per file.
# Helpers in an anonymous namespace then share the batch: a file whose helpers clash with another's
# (a redefinition or an ambiguous call when the batch is compiled) is compiled on its own by naming it
# in ZI3_UNITY_TEST_ALONE, relative to Tests/.
option(ZI3_UNITY_TESTS "Compile the test programs' sources in batches" ON)
set(ZI3_UNITY_TEST_BATCH_SIZE 8 CACHE STRING "Source files per batch of a test program")
set(ZI3_UNITY_TEST_ALONE
    OstrelQuickLookTests/QuickLookCommandTests.cpp
    ZI3NativeCoreTests/NativePlanTests.cpp
    ZI3SharedTests/Link/IPCServerTests.cpp
    ZI3USBTransportTests/Audio/ContinuousDuplexProbeTests.cpp
    ZI3USBTransportTests/SharedUSBSessionTests.cpp
    footlinkTests/InstanceLockTests.cpp
    OstrinAppTests/Updates/CurlUpdateTransferTests.cpp
    OstrinAppTests/Updates/SignUpdateToolTests.cpp
    OstrinAppTests/Service/ManageMIDIServiceScriptTests.cpp
    OstrinAppTests/Model/Persistence/ModelLibraryRecoveryTests.cpp
    OstrinAppTests/Model/Persistence/ModelLibraryRollbackTests.cpp
    OstrinAppTests/Model/ModelPresetListTests.cpp
    OstrinAppTests/Model/ModelStartupTests.cpp
    OstrinAppTests/Model/ModelPresetManagementTests.cpp
    OstrinAppTests/Views/Live/PerformanceServiceProcessTests.cpp
    OstrinAppTests/Views/Live/PerformanceSwitchControlTests.cpp
    OstrinAppTests/Views/Shell/QtDialogsTests.cpp)
list(TRANSFORM ZI3_UNITY_TEST_ALONE PREPEND ${PROJECT_SOURCE_DIR}/Tests/)

function(zi3_unity_test_targets directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE" OR type STREQUAL "STATIC_LIBRARY")
            set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE
                                                                      ${ZI3_UNITY_TEST_BATCH_SIZE})
            # GCC takes a batched file for a header and reports each fixture in an anonymous namespace
            # as used from a header; compiled alone the same file never draws that warning.
            if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
                target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
            endif()
            get_target_property(sources ${target} SOURCES)
            foreach(source IN LISTS sources)
                cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${directory} NORMALIZE)
                if(source IN_LIST ZI3_UNITY_TEST_ALONE)
                    set_source_files_properties(${source} DIRECTORY ${directory} PROPERTIES
                                                SKIP_UNITY_BUILD_INCLUSION ON)
                endif()
            endforeach()
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        zi3_unity_test_targets(${subdirectory})
    endforeach()
endfunction()

if(ZI3_UNITY_TESTS)
    file(GLOB test_directories LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/Tests/*)
    foreach(directory IN LISTS test_directories)
        if(IS_DIRECTORY ${directory} AND EXISTS ${directory}/CMakeLists.txt)
            zi3_unity_test_targets(${directory})
        endif()
    endforeach()
endif()
