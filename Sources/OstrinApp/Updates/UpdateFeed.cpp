/*
 * Parses an RSS 2.0 update feed into items, throwing UpdateFeedError through refuse at the first
 * thing wrong. parseUpdateFeed rejects zero bytes, parses with pugixml, bounds the tree's depth
 * and refuses any document type. It then requires a plain <rss version="2.0"> holding exactly one
 * plain <channel>. Each plain <item> in it goes to readItem, which takes build, version, channel
 * and enclosure only from the update namespace and checks each against fixed limits. A feed with
 * no items yields an empty list, not an error.
 */
#include "Updates/UpdateFeed.h"

#include "UpdateSignature.h"
#include "Updates/OstrelUpdateSettings.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <pugixml.hpp>

namespace {

// rss > channel > item > element needs four levels; a little room for what other writers add.
constexpr int maximumDepth = 8;
constexpr std::size_t maximumBuildLength = 20;
constexpr std::size_t maximumVersionLength = 32;
constexpr std::size_t maximumChannelLength = 64;
constexpr std::size_t maximumAddressLength = 2048;

[[noreturn]] void refuse(const std::string& reason) {
    throw UpdateFeedError("The update feed is not valid: " + reason);
}

// Walks the whole tree without recursion, so that no nesting can exhaust the stack.
void checkStructure(const pugi::xml_document& document) {
    // Depth counts from 1 at the top-level node: rss is 1, channel 2, item 3, build 4 and the
    // build's text node 5, which is within the limit of 8.
    int depth = 1;
    pugi::xml_node node = document.first_child();
    while (node) {
        if (node.type() == pugi::node_doctype) {
            refuse("it declares a document type.");
        }
        if (depth > maximumDepth) {
            refuse("it is nested too deeply.");
        }
        if (node.first_child()) {
            node = node.first_child();
            ++depth;
            continue;
        }
        // Climbs until it reaches a node with a next sibling. Past the top level, the document's
        // parent is null, which ends the walk.
        while (node && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        if (node) {
            node = node.next_sibling();
        }
    }
}

std::string_view localName(const pugi::xml_node& element) {
    const std::string_view name = element.name();
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The namespace that the element's prefix (or the default declaration) binds, looked up through the
// element and its ancestors.
std::string namespaceOf(const pugi::xml_node& element) {
    const std::string_view name = element.name();
    const std::size_t colon = name.find(':');
    const std::string declaration =
        colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
    // The walk stops at the document node, which is not an element. An undeclared default
    // namespace gives empty text.
    for (pugi::xml_node node = element; node && node.type() == pugi::node_element; node = node.parent()) {
        if (const pugi::xml_attribute attribute = node.attribute(declaration.c_str())) {
            return attribute.value();
        }
    }
    if (colon != std::string_view::npos) {
        refuse("the prefix of <" + std::string(name) + "> is not declared.");
    }
    return {};
}

bool isPlain(const pugi::xml_node& element, std::string_view name) {
    // The last test also rejects a prefixed name whose prefix is bound to empty text, so only an
    // unprefixed, unnamespaced element passes.
    return element.type() == pugi::node_element && localName(element) == name &&
           namespaceOf(element).empty() && std::string_view(element.name()) == name;
}

std::string textOf(const pugi::xml_node& element) {
    std::string text;
    for (const pugi::xml_node child : element.children()) {
        // Text and CDATA pieces are joined. Any other child node refuses, and an element with no
        // children gives empty text.
        if (child.type() != pugi::node_pcdata && child.type() != pugi::node_cdata) {
            // GCC 12 at -O2 and above reports a possible overlap of more than 2^63 bytes in the "<" +
            // name below: its known false positive for a string literal inserted into a std::string.
            // The literal never lies inside the string's own buffer.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
            refuse("<" + std::string(element.name()) + "> holds more than text.");
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        }
        text += child.value();
    }
    return text;
}

bool hasOnly(std::string_view text, std::string_view allowed) {
    return std::all_of(text.begin(), text.end(), [allowed](char character) {
        return (character >= '0' && character <= '9') || (character >= 'A' && character <= 'Z') ||
               (character >= 'a' && character <= 'z') || allowed.find(character) != std::string_view::npos;
    });
}

bool isPrintableASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char character) { return character >= 0x20 && character < 0x7f; });
}

// The one attribute of the name; refused when missing or given twice.
std::string attributeOf(const pugi::xml_node& element, const char* name) {
    // Counts every attribute with that exact name, so a repeated one refuses instead of one copy
    // being chosen.
    int count = 0;
    std::string value;
    for (const pugi::xml_attribute attribute : element.attributes()) {
        if (std::string_view(attribute.name()) == name) {
            ++count;
            value = attribute.value();
        }
    }
    if (count != 1) {
        refuse(std::string("an enclosure has ") + (count == 0 ? "no" : "more than one") + " \"" + name +
               "\".");
    }
    return value;
}

UpdateFeedItem readItem(const pugi::xml_node& item) {
    std::map<std::string_view, pugi::xml_node> fields;
    for (const pugi::xml_node child : item.children()) {
        // Children in other namespaces or with other names are skipped, so unknown extensions
        // pass.
        if (child.type() != pugi::node_element || namespaceOf(child) != updateFeedNamespace) {
            continue;
        }
        const std::string_view name = localName(child);
        if (name != "build" && name != "version" && name != "channel" && name != "enclosure") {
            continue;
        }
        // emplace fails on a second element with the same local name, such as two build elements,
        // and that refuses.
        if (!fields.emplace(name, child).second) {
            refuse("an item has more than one " + std::string(name) + ".");
        }
    }
    for (const std::string_view required : {"build", "version", "enclosure"}) {
        if (!fields.contains(required)) {
            refuse("an item has no " + std::string(required) + ".");
        }
    }

    UpdateFeedItem result;
    // operator[] finds an existing entry here, since the three required names were just checked.
    result.build = textOf(fields["build"]);
    // Build: 1 to 20 bytes, each from space to tilde.
    if (result.build.empty() || result.build.size() > maximumBuildLength || !isPrintableASCII(result.build)) {
        refuse("an item's build number is empty, too long or not plain text.");
    }
    result.displayVersion = textOf(fields["version"]);
    // Version: 1 to 32 characters of letters, digits and . + ~ -. For example, "1.2-rc1" passes
    // and "1.2 rc1" fails.
    if (result.displayVersion.empty() || result.displayVersion.size() > maximumVersionLength ||
        !hasOnly(result.displayVersion, ".+~-")) {
        refuse("an item's version is empty, too long or holds other characters than letters, digits and . + "
               "~ -.");
    }
    if (fields.contains("channel")) {
        result.channel = textOf(fields["channel"]);
        if (result.channel->empty() || result.channel->size() > maximumChannelLength ||
            !isPrintableASCII(*result.channel)) {
            refuse("an item's channel is empty, too long or not plain text.");
        }
    }

    const pugi::xml_node enclosure = fields["enclosure"];
    result.packageAddress = attributeOf(enclosure, "url");
    if (result.packageAddress.empty() || result.packageAddress.size() > maximumAddressLength) {
        refuse("an enclosure's address is empty or too long.");
    }
    const std::string length = attributeOf(enclosure, "length");
    // from_chars must consume the whole text and fit the type, so "12a" (stops early) and "+5"
    // (does not parse) both refuse. The value must also be from 1 to maximumUpdatePackageBytes and
    // pass isCanonicalBuildNumber.
    const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), result.length);
    if (!isCanonicalBuildNumber(length) || error != std::errc() || end != length.data() + length.size() ||
        result.length == 0 || result.length > maximumUpdatePackageBytes) {
        refuse("an enclosure's length is not a size from 1 to " + std::to_string(maximumUpdatePackageBytes) +
               ".");
    }
    result.signature = attributeOf(enclosure, "signature");
    // The signature is stored as its text; decoding it here only proves it is well formed.
    if (!decodeUpdateSignature(result.signature)) {
        refuse("an enclosure's signature is not the base64 text of a 64-byte signature.");
    }
    return result;
}

} // namespace

std::vector<UpdateFeedItem> parseUpdateFeed(std::string_view text) {
    // A zero byte is refused before pugixml sees the buffer.
    if (text.find('\0') != std::string_view::npos) {
        refuse("it holds a zero byte.");
    }
    // parse_doctype keeps the declaration as a node, so checkStructure can find and refuse it.
    pugi::xml_document document;
    // The document type is parsed only to refuse it; entities other than XML's own are never expanded.
    const pugi::xml_parse_result parsed = document.load_buffer(
        text.data(), text.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
    if (!parsed) {
        refuse(std::string("it is not well-formed XML (") + parsed.description() + ").");
    }
    checkStructure(document);

    const pugi::xml_node root = document.document_element();
    if (!isPlain(root, "rss") || std::string_view(root.attribute("version").value()) != "2.0") {
        refuse("its root is not <rss version=\"2.0\">.");
    }
    pugi::xml_node channel;
    // Whitespace and other non-element children are skipped; a second channel or any other element
    // refuses.
    for (const pugi::xml_node child : root.children()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        if (!isPlain(child, "channel") || channel) {
            refuse("<rss> must hold exactly one <channel> and nothing else.");
        }
        channel = child;
    }
    if (!channel) {
        refuse("<rss> must hold exactly one <channel> and nothing else.");
    }
    std::vector<UpdateFeedItem> items;
    for (const pugi::xml_node child : channel.children()) {
        // Elements other than a plain item, such as a title, are skipped.
        if (child.type() == pugi::node_element && isPlain(child, "item")) {
            items.push_back(readItem(child));
        }
    }
    return items;
}
