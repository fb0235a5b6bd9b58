# The application's resource folder. Installed, it is <prefix>/share/tambrook-midi, and every program
# finds it from its own location as "<directory of the executable>/../share/tambrook-midi". The build
# tree keeps the same layout: programs that read resources are built into <build>/bin (see
# tambrook_resource_program) and the files of Resources/ are copied to <build>/share/tambrook-midi.
# The previewer reads its two images from the quicklook subfolder, which stands for its own bundle.
set(TAMBROOK_RESOURCE_SOURCE_DIR ${CMAKE_SOURCE_DIR}/Resources)
set(TAMBROOK_RESOURCE_SUBDIR share/tambrook-midi)
set(TAMBROOK_BUILD_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(TAMBROOK_BUILD_RESOURCE_DIR ${CMAKE_BINARY_DIR}/${TAMBROOK_RESOURCE_SUBDIR})
# The application's copy of the MIDI service, beside bin/ as in an installation (Packaging/ fills it).
set(TAMBROOK_BUILD_LIBEXEC_DIR ${CMAKE_BINARY_DIR}/${TAMBROOK_LIBEXEC_DESTINATION})
set(TAMBROOK_PREVIEW_IMAGES Tambrook-Wordmark.png Tambrook-Icon.png)

file(GLOB_RECURSE tambrook_resources CONFIGURE_DEPENDS RELATIVE ${TAMBROOK_RESOURCE_SOURCE_DIR}
     ${TAMBROOK_RESOURCE_SOURCE_DIR}/*)
set(tambrook_resource_outputs)
foreach(resource IN LISTS tambrook_resources)
    set(destinations ${TAMBROOK_BUILD_RESOURCE_DIR}/${resource})
    if(resource IN_LIST TAMBROOK_PREVIEW_IMAGES)
        list(APPEND destinations ${TAMBROOK_BUILD_RESOURCE_DIR}/quicklook/${resource})
    endif()
    foreach(destination IN LISTS destinations)
        add_custom_command(OUTPUT ${destination}
                           COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TAMBROOK_RESOURCE_SOURCE_DIR}/${resource}
                                   ${destination}
                           DEPENDS ${TAMBROOK_RESOURCE_SOURCE_DIR}/${resource}
                           COMMENT "Copying resource ${resource}")
        list(APPEND tambrook_resource_outputs ${destination})
    endforeach()
endforeach()
add_custom_target(TambrookResources ALL DEPENDS ${tambrook_resource_outputs})

install(DIRECTORY ${TAMBROOK_RESOURCE_SOURCE_DIR}/ DESTINATION ${TAMBROOK_RESOURCE_SUBDIR})
foreach(image IN LISTS TAMBROOK_PREVIEW_IMAGES)
    install(FILES ${TAMBROOK_RESOURCE_SOURCE_DIR}/${image} DESTINATION ${TAMBROOK_RESOURCE_SUBDIR}/quicklook)
endforeach()

# Builds a program into <build>/bin, beside the copied resources, so that "../share/tambrook-midi"
# from its own folder works in the build tree as it does for a program installed to <prefix>/bin.
function(tambrook_resource_program target)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TAMBROOK_BUILD_BIN_DIR})
    add_dependencies(${target} TambrookResources)
endfunction()
