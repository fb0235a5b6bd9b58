/*
 * Builds the compiled Info table once and reads typed entries from any table handed in.
 */
#include "Shell/ApplicationInfo.h"

const ApplicationInfo& compiledApplicationInfo() {
    // A function-local static, so the entries from ApplicationInfoEntries.inc are built once on
    // the first call, even when first calls overlap.
    static const ApplicationInfo info = {
#include "ApplicationInfoEntries.inc"
    };
    return info;
}

namespace {

template <typename Value>
std::optional<Value> entryOf(const ApplicationInfo& info, std::string_view key) {
    const auto entry = info.find(key);
    if (entry == info.end()) {
        return std::nullopt;
    }
    // get_if gives null when the entry holds another alternative, so an entry holding the integer
    // 1 asked for as a Boolean gives nothing, not true.
    if (const Value* value = std::get_if<Value>(&entry->second)) {
        return *value;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> infoText(const ApplicationInfo& info, std::string_view key) {
    return entryOf<std::string>(info, key);
}

std::optional<bool> infoBoolean(const ApplicationInfo& info, std::string_view key) {
    return entryOf<bool>(info, key);
}

std::optional<std::int64_t> infoInteger(const ApplicationInfo& info, std::string_view key) {
    return entryOf<std::int64_t>(info, key);
}

std::string_view debianArchitecture() noexcept {
    // The value of TAMBROOK_DEBIAN_ARCHITECTURE, fixed at compile time.
    return TAMBROOK_DEBIAN_ARCHITECTURE;
}
