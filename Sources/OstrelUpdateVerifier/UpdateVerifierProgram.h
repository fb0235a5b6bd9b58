#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// The verifier that the root-side installer runs on its own copy of an update package:
//
//     tambrook-update-verifier SIGNATURE < PACKAGE
//
// It reads at most `limit` bytes of the package from `input` and ends with 0 when SIGNATURE, the
// canonical base64 of a detached Ed25519 signature, is the signature of exactly those bytes by the key
// compiled into the program (`keyText`, canonical base64 of 32 bytes). Anything else ends with 1 and
// one line on `errors`: no key, a key or a signature that is not canonical, a package over the limit,
// a read error, a signature that does not match. `arguments` excludes the program name.
int runUpdateVerifier(const std::vector<std::string>& arguments, int input, std::ostream& errors,
                      std::string_view keyText, std::uint64_t limit);
