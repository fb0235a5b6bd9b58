/*
 * Starts the signature library, then runs the verifier on standard input and standard error with
 * the key and limit compiled into the build.
 */
#include "UpdateSignature.h"
#include "UpdateVerifierProgram.h"

#include <iostream>
#include <sodium.h>
#include <unistd.h>

int main(int argumentCount, char** arguments) {
    if (sodium_init() < 0) {
        std::cerr << "The signature library could not start.\n";
        return 1;
    }
    // Skips the program name when there is one; with no arguments at all the list is empty.
    const std::vector<std::string> words(arguments + std::min(argumentCount, 1), arguments + argumentCount);
    return runUpdateVerifier(words, STDIN_FILENO, std::cerr, TAMBROOK_UPDATE_PUBLIC_KEY,
                             maximumUpdatePackageBytes);
}
