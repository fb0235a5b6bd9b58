// The update feed's reader, as the feed reaches it once its signature has been checked. Every item it
// gives must hold the fields in the shape the engine relies on.

#include "UpdateSignature.h"
#include "Updates/UpdateFeed.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<UpdateFeedItem> items;
    try {
        items = parseUpdateFeed(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const UpdateFeedError&) {
        return 0;
    }
    for (const UpdateFeedItem& item : items) {
        if (item.build.empty() || item.displayVersion.empty() || item.packageAddress.empty() ||
            (item.channel && item.channel->empty()) || item.length == 0 ||
            item.length > maximumUpdatePackageBytes || !decodeUpdateSignature(item.signature)) {
            std::abort();
        }
    }
    return 0;
}
