/*
 * Checks an update package on standard input against the detached signature given as the only
 * argument. The usage, the compiled key and the signature text are all checked before any byte is
 * read. The package is then read up to one byte past the limit and verified whole. Every refusal
 * writes one line and gives 1.
 */
#include "UpdateVerifierProgram.h"

#include "UpdateSignature.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

// Writes the one line of a refusal and gives its exit status, so each failure path ends in a
// single return.
int refuse(std::ostream& errors, std::string_view line) {
    errors << line << '\n';
    return 1;
}

} // namespace

int runUpdateVerifier(const std::vector<std::string>& arguments, int input, std::ostream& errors,
                      std::string_view keyText, std::uint64_t limit) {
    if (arguments.size() != 1) {
        return refuse(errors, "Usage: tambrook-update-verifier SIGNATURE < PACKAGE");
    }
    if (keyText.empty()) {
        return refuse(errors, "Updates are not configured for this build.");
    }
    const std::optional<UpdatePublicKey> key = decodeUpdatePublicKey(keyText);
    if (!key) {
        return refuse(errors, "The update key of this build is not a valid public key.");
    }
    const std::optional<UpdateSignature> signature = decodeUpdateSignature(arguments.front());
    if (!signature) {
        return refuse(errors, "The update signature is not the base64 text of a 64-byte signature.");
    }

    // One byte more than the limit is asked for, so that a package over it is seen without reading on.
    std::vector<unsigned char> package;
    std::size_t received = 0;
    // Example: with a limit of 10 the first read asks for 11 bytes. If 11 bytes arrive, received
    // becomes 11, the loop ends and the size check refuses. If 5 bytes arrive and then end of
    // input, 5 bytes are left to verify. A single read never asks for more than 1 << 20 bytes.
    while (received <= limit) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(limit + 1 - received, 1 << 20));
        package.resize(received + wanted);
        const ssize_t count = read(input, package.data() + received, wanted);
        // A signal came before any byte was read, so the same read is asked again.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return refuse(errors,
                          "Could not read the update package: " + std::generic_category().message(errno));
        }
        if (count == 0) {
            break;
        }
        received += static_cast<std::size_t>(count);
    }
    package.resize(received);
    if (received > limit) {
        return refuse(errors, "The update package is larger than " + std::to_string(limit) + " bytes.");
    }
    if (!verifyUpdateSignature(package, *signature, *key)) {
        return refuse(errors, "The update package does not carry a valid signature of this build's key.");
    }
    return 0;
}
