/*
 * Checks parseUpdateFeed against hand-built RSS documents. One test checks which items and fields
 * it reads. The other gives it a list of broken or hostile documents and expects each one to throw
 * UpdateFeedError. itemWith wraps fields in rss, channel and item, with the updates namespace
 * bound to the prefix o. goodFields and goodEnclosure together make a valid item, and each failing
 * case changes that item in one way. One signature, made once by a fresh key pair over the text
 * "package", serves as the well-formed signature value throughout.
 */
#include "UpdateTestSupport.h"
#include "Updates/UpdateFeed.h"

#include <gtest/gtest.h>

namespace updatetest {
namespace {

// Made once for the whole file; every case that needs a valid signature attribute reuses this same
// text.
const std::string signature = TestKeyPair::generate().sign("package");

std::string itemWith(const std::string& fields) {
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" "
           "xmlns:o=\"urn:org.kestrova.ostrel:updates:1\"><channel><item>" +
           fields + "</item></channel></rss>";
}

std::string enclosure(const std::string& attributes) {
    return "<o:enclosure " + attributes + "/>";
}

// The URL, the length of 7 and the signature are all valid here, so a case that drops or alters
// one of them fails for that reason alone.
const std::string goodEnclosure =
    enclosure("url=\"https://h/ostrel-updates/stable/p.deb\" length=\"7\" signature=\"" + signature + "\"");
const std::string goodFields =
    "<o:build>52</o:build><o:version>1.4.0</o:version><o:channel>stable</o:channel>";

// The parser must go by namespace URI, not by prefix: this document binds the updates namespace to
// t, and the second item binds it as a default namespace.
TEST(UpdateFeed, ReadsItemsInDocumentOrderWithWhateverPrefixBindsTheNamespace) {
    // Inside the first item, the unprefixed enclosure, x:build and t:unknown are in no namespace,
    // another namespace, or have an unknown name; they must be skipped, so the item keeps build 52
    // and the URL of the t:enclosure.
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<rss version=\"2.0\" xmlns:t=\"urn:org.kestrova.ostrel:updates:1\" xmlns:x=\"urn:other\">\n"
        " <channel><title>Tambrook MIDI</title>\n"
        "  "
        "<item><title>one</title><t:build>52</t:build><t:version>1.4.0</t:version><t:channel>stable</"
        "t:channel>"
        "   <enclosure url=\"https://elsewhere/ignored.deb\" length=\"1\" "
        "type=\"application/x-debian-package\"/>"
        "   <x:build>99</x:build><t:unknown>ignored</t:unknown>" +
        goodEnclosure.substr(0, 1) + "t" + goodEnclosure.substr(2) +
        "  </item>\n"
        "  <item><build xmlns=\"urn:org.kestrova.ostrel:updates:1\">7</build>"
        "        <t:version><![CDATA[1.0.1]]></t:version>"
        "        <t:enclosure url=\"u\" length=\"1\" signature=\"" +
        signature +
        "\" type=\"x\"/></item>\n"
        " </channel>\n</rss>\n";
    // The second item has no channel, a CDATA version and an extra type attribute on its
    // enclosure; it is still accepted, with channel left empty.
    const std::vector<UpdateFeedItem> items = parseUpdateFeed(document);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], (UpdateFeedItem{"52", "1.4.0", "stable", "https://h/ostrel-updates/stable/p.deb", 7,
                                        signature}));
    EXPECT_EQ(items[1], (UpdateFeedItem{"7", "1.0.1", std::nullopt, "u", 1, signature}));
    // A feed with a channel but no items gives an empty list, not an error.
    EXPECT_TRUE(parseUpdateFeed(feedDocument({})).empty());
}

TEST(UpdateFeed, RefusesMalformedHostileOrIncompleteFeeds) {
    // 100,000 nested elements, which the item case below places after a valid enclosure to probe
    // how deeply nested markup is handled.
    const std::string deep = [] {
        std::string text;
        for (int level = 0; level < 100'000; ++level) {
            text += "<a>";
        }
        for (int level = 0; level < 100'000; ++level) {
            text += "</a>";
        }
        return text;
    }();
    // In the unclosed case, the prefix up to and including <item> is 99 characters, and
    // "<o:build>52</o:build>" adds 21 more, so cutting at 120 leaves item, channel and rss open.
    // substr(21) drops the 21-character "<?xml version="1.0"?>" declaration so the DOCTYPE can
    // come first. The 64-byte Ed25519 signature encodes to 88 base64 characters ending in "==". So
    // 86 '!' plus "==" keeps that length with a wrong alphabet, and substr(0, 86) removes only the
    // padding. A length of "07" is refused even though its value is valid.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not XML", "not xml at all"},
        {"an unclosed element", itemWith(goodFields + goodEnclosure).substr(0, 120)},
        {"an empty document", ""},
        {"a zero byte", itemWith(goodFields + goodEnclosure) + std::string(1, '\0')},
        {"a document type with an entity",
         "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x \"52\">]>" +
             itemWith("<o:build>&x;</o:build><o:version>1</o:version>" + goodEnclosure).substr(21)},
        {"an external entity", "<!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" +
                                   itemWith(goodFields + goodEnclosure).substr(21)},
        {"deep nesting in an item", itemWith(goodFields + goodEnclosure + deep)},
        {"another root", "<feed/>"},
        {"rss 0.91", "<rss version=\"0.91\"><channel/></rss>"},
        {"two channels", "<rss version=\"2.0\"><channel/><channel/></rss>"},
        {"no channel", "<rss version=\"2.0\"/>"},
        {"a prefixed channel", "<rss version=\"2.0\" xmlns:p=\"urn:p\"><p:channel/></rss>"},
        {"an undeclared prefix", itemWith(goodFields + goodEnclosure + "<q:build>1</q:build>")},
        {"no build", itemWith("<o:version>1.4.0</o:version>" + goodEnclosure)},
        {"no version", itemWith("<o:build>52</o:build>" + goodEnclosure)},
        {"no enclosure", itemWith(goodFields)},
        {"two builds", itemWith(goodFields + "<o:build>53</o:build>" + goodEnclosure)},
        {"two channels in an item", itemWith(goodFields + "<o:channel>beta</o:channel>" + goodEnclosure)},
        {"two enclosures", itemWith(goodFields + goodEnclosure + goodEnclosure)},
        {"an empty build", itemWith("<o:build></o:build><o:version>1</o:version>" + goodEnclosure)},
        {"a build with markup",
         itemWith("<o:build>5<b/>2</o:build><o:version>1</o:version>" + goodEnclosure)},
        {"a huge build", itemWith("<o:build>" + std::string(100'000, '5') +
                                  "</o:build><o:version>1</o:version>" + goodEnclosure)},
        {"a version with a blank",
         itemWith("<o:build>52</o:build><o:version>1.4 beta</o:version>" + goodEnclosure)},
        {"a version with markup characters",
         itemWith("<o:build>52</o:build><o:version>1.4&lt;b&gt;</o:version>" + goodEnclosure)},
        {"an empty channel",
         itemWith("<o:build>52</o:build><o:version>1</o:version><o:channel/>" + goodEnclosure)},
        {"no url", itemWith(goodFields + enclosure("length=\"7\" signature=\"" + signature + "\""))},
        {"two urls", itemWith(goodFields +
                              enclosure("url=\"a\" url=\"b\" length=\"7\" signature=\"" + signature + "\""))},
        {"a huge url", itemWith(goodFields + enclosure("url=\"" + std::string(200'000, 'u') +
                                                       "\" length=\"7\" signature=\"" + signature + "\""))},
        {"no length", itemWith(goodFields + enclosure("url=\"u\" signature=\"" + signature + "\""))},
        {"a length of 0",
         itemWith(goodFields + enclosure("url=\"u\" length=\"0\" signature=\"" + signature + "\""))},
        {"a length of 07",
         itemWith(goodFields + enclosure("url=\"u\" length=\"07\" signature=\"" + signature + "\""))},
        {"a negative length",
         itemWith(goodFields + enclosure("url=\"u\" length=\"-7\" signature=\"" + signature + "\""))},
        {"a length over the package limit",
         itemWith(goodFields +
                  enclosure("url=\"u\" length=\"" + std::to_string(maximumUpdatePackageBytes + 1) +
                            "\" signature=\"" + signature + "\""))},
        {"no signature", itemWith(goodFields + enclosure("url=\"u\" length=\"7\""))},
        {"a signature that is not base64",
         itemWith(goodFields +
                  enclosure("url=\"u\" length=\"7\" signature=\"" + std::string(86, '!') + "==\""))},
        {"a signature of 63 bytes",
         itemWith(goodFields + enclosure("url=\"u\" length=\"7\" signature=\"" +
                                         encodeBase64(std::vector<unsigned char>(63, 1)) + "\""))},
        {"a signature without padding",
         itemWith(goodFields +
                  enclosure("url=\"u\" length=\"7\" signature=\"" + signature.substr(0, 86) + "\""))},
    };
    // Each label is streamed into the failure message, so a case that does not throw names itself.
    for (const auto& [shows, document] : cases) {
        EXPECT_THROW(parseUpdateFeed(document), UpdateFeedError) << shows;
    }
}

} // namespace
} // namespace updatetest
