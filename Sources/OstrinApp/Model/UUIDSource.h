#pragma once

#include "Text/ZI3UUID.h"

#include <cstdint>

// Where the central model takes new identifiers from (monitor lines, new presets).
class UUIDSource {
public:
    virtual ~UUIDSource() = default;
    virtual ZI3UUID next() = 0;
};

// New random identifiers.
class RandomUUIDSource final : public UUIDSource {
public:
    ZI3UUID next() override { return ZI3UUID::random(); }
};

// Identifiers counted up from 1 in the last bytes, so that tests can name them in advance.
class SequentialUUIDSource final : public UUIDSource {
public:
    ZI3UUID next() override;

    // The identifier that the n-th call (from 1) gives.
    static ZI3UUID identifier(std::uint64_t number);

private:
    std::uint64_t m_count = 0;
};
