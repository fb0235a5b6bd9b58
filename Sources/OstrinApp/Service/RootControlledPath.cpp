/*
 * Checks that only root can alter what an absolute path resolves to by replaying the kernel's
 * lookup one name at a time. A queue of pending names is fed from the path. Each symbolic link's
 * target is spliced onto the queue's front, and an absolute target also resets the walk to the
 * root folder, so links are checked in the order the kernel meets them. Every entry is read
 * through the probes with lstat semantics.
 */
#include "Service/RootControlledPath.h"

#include <algorithm>
#include <deque>
#include <string_view>
#include <sys/stat.h>

namespace {

// The kernel's own limit on links followed in one lookup.
constexpr int maximumLinks = 40;

// Root-owned and free of group and other write bits passes; with such bits only a sticky directory
// passes: 01777 on a directory is accepted, 0777 on a directory is not, and 01777 on a regular
// file is not.
bool isSafe(const ServiceFileEntry& entry) {
    if (entry.owner != 0) {
        return false;
    }
    if ((entry.permissions & (S_IWGRP | S_IWOTH)) == 0) {
        return true;
    }
    return entry.kind == ServiceFileEntry::Kind::directory && (entry.permissions & S_ISVTX) != 0;
}

// Splits on every slash and keeps empty names, so "/a//b" yields "", "a", "", "b" and "a/" yields
// "a", ""; the walk skips the empty ones. The names go in front of whatever is still pending, in
// their own order.
void prependNames(std::deque<std::string>& pending, std::string_view path) {
    std::deque<std::string> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        names.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    pending.insert(pending.begin(), names.begin(), names.end());
}

// Drops the last name; both "/usr" and "/" give "/", so ".." at the root stays at the root, as in
// the kernel's lookup.
std::string parentOf(const std::string& folder) {
    const std::size_t slash = folder.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

} // namespace

bool isRootControlledPath(const std::string& path, const ServiceProbes& probes) {
    if (path.empty() || path.front() != '/') {
        return false;
    }
    // The loop only looks up named entries below the root, so the root folder itself is checked
    // here.
    const std::optional<ServiceFileEntry> root = probes.entry("/");
    if (!root || !isSafe(*root)) {
        return false;
    }
    std::deque<std::string> pending;
    prependNames(pending, path);
    std::string current = "/";
    int linksFollowed = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.front());
        pending.pop_front();
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            current = parentOf(current);
            continue;
        }
        std::string candidate = current;
        if (candidate != "/") {
            candidate += '/';
        }
        candidate += name;
        const std::optional<ServiceFileEntry> entry = probes.entry(candidate);
        if (!entry) {
            return false;
        }
        // A link is judged by its owner alone, not by isSafe, since its own permission bits play
        // no part in lookup; the count is raised before the limit test, so the 41st link fails.
        if (entry->kind == ServiceFileEntry::Kind::symbolicLink) {
            const std::optional<std::string> target = probes.linkTarget(candidate);
            if (entry->owner != 0 || !target || ++linksFollowed > maximumLinks) {
                return false;
            }
            if (target->starts_with('/')) {
                // GCC 12 at -O2 and above reports a possible overlap of more than 2^63 bytes in this
                // assignment: its known false positive for a string literal copied into a std::string.
                // The literal never lies inside the string's own buffer.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
                current = "/";
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
            }
            // A relative target resolves against the folder holding the link, because current was
            // not advanced to the link itself.
            prependNames(pending, *target);
            continue;
        }
        if (!isSafe(*entry)) {
            return false;
        }
        // Advanced only after the entry passed, so every later lookup happens inside a checked
        // folder.
        current = candidate;
    }
    return true;
}
