/*
 * Starts libcurl's global state and then libsodium, throwing on the first that fails, so libsodium
 * is never started after a libcurl failure.
 */
#include "Updates/UpdateLibraries.h"

#include <curl/curl.h>
#include <sodium.h>
#include <stdexcept>

void initializeUpdateLibraries() {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        throw std::runtime_error("The transfer library could not start.");
    }
    if (sodium_init() < 0) {
        throw std::runtime_error("The signature library could not start.");
    }
}
