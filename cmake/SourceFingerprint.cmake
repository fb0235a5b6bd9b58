# The source fingerprint is the SHA-256 of the tracked source files, worked out at build time
# so that an edit without a re-configure still changes it.
set(ZI3_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
add_custom_target(ZI3SourceFingerprint
    COMMAND ${CMAKE_COMMAND}
        -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
        -DOUTPUT=${ZI3_GENERATED_DIR}/SourceFingerprint.h
        -P ${CMAKE_SOURCE_DIR}/cmake/WriteSourceFingerprint.cmake
    BYPRODUCTS ${ZI3_GENERATED_DIR}/SourceFingerprint.h
    COMMENT "Fingerprinting the sources"
    VERBATIM)
