# Run by cpack on the staged package, after the programs are stripped: removes the compiler's
# identification (.comment) and the old .note section from every program, as Debian's own packages
# have them removed, since nothing reads them at run time.
if(NOT IS_DIRECTORY "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" OR "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" STREQUAL "/")
    message(FATAL_ERROR "cpack named no staging folder (CPACK_TEMPORARY_INSTALL_DIRECTORY).")
endif()
file(GLOB_RECURSE staged_files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(staged IN LISTS staged_files)
    if(IS_SYMLINK "${staged}")
        continue()
    endif()
    file(READ "${staged}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
        execute_process(COMMAND "${CPACK_TAMBROOK_STRIP}" --remove-section=.comment --remove-section=.note "${staged}"
                        RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "Could not remove the unneeded sections of ${staged}.")
        endif()
    endif()
endforeach()
