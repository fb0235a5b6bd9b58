#include "Model/UUIDSource.h"

ZI3UUID SequentialUUIDSource::next() {
    return identifier(++m_count);
}

ZI3UUID SequentialUUIDSource::identifier(std::uint64_t number) {
    ZI3UUID id;
    // A version-4 layout, so that the identifiers look like any other.
    id.bytes[6] = 0x40;
    id.bytes[8] = 0x80;
    for (int byte = 0; byte < 8; ++byte) {
        id.bytes[15 - byte] = static_cast<std::uint8_t>(number >> (8 * byte));
    }
    return id;
}
