// The service's side of one connection: frames read from a client's byte stream, each payload decoded
// as a request. A request that reads must write and read back unchanged, as the client relies on.

#include "Link/ZI3IPCFraming.h"
#include "Link/ZI3IPCRequest.h"
#include "Preset/ZI3PresetError.h"

#include "JSON/StrictJSON.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace {

void decodeRequest(std::string_view payload) {
    std::optional<ZI3IPCRequest> request;
    try {
        request = ZI3IPCRequest::decode(payload);
    } catch (const ZI3DecodingError&) {
        return;
    } catch (const ZI3PresetError&) {
        return;
    }
    if (!(ZI3IPCRequest::decode(request->encode()) == *request)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The input is the stream a client writes; an in-memory file stands in for the socket.
    const int stream = ::memfd_create("frames", MFD_CLOEXEC);
    if (stream < 0 || (size > 0 && ::write(stream, data, size) != static_cast<ssize_t>(size)) ||
        ::lseek(stream, 0, SEEK_SET) != 0) {
        std::abort();
    }
    while (const auto payload = ZI3IPCFraming::readPayload(stream)) {
        decodeRequest(std::string_view(reinterpret_cast<const char*>(payload->data()), payload->size()));
    }
    ::close(stream);
    // The whole input as one payload as well, so that the fuzzer can explore the JSON without keeping a
    // length prefix in step with it.
    decodeRequest(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
