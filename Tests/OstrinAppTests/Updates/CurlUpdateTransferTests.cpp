// The transfer against a local HTTPS server with a test certificate authority; the update host is
// mapped to the server, so the addresses are the real ones.
#include "UpdateTestSupport.h"
#include "Updates/CurlUpdateTransfer.h"

#include <gtest/gtest.h>

namespace updatetest {
namespace {

// The one route that most tests serve; requests go to the real update host, which the fixture maps
// to the local server.
const std::string feedPath = "/ostrel-updates/stable/appcast.xml";

// Builds a request for the update host with a byte cap that defaults to 1000 and a 60 s duration.
UpdateTransferRequest requestFor(const std::string& path, std::uint64_t maximumBytes = 1000) {
    return {"https://" + OstrelUpdateSettings::updateHost() + path, maximumBytes, 60s};
}

// The transfer returns the served body and sends only three headers.
TEST(CurlUpdateTransfer, FetchesTheWholeAnswerAndSaysNothingButTheUserAgent) {
    const HttpsFixtureServer server({{feedPath, {.body = "<rss/>"}}});
    const CurlUpdateTransfer transfer("1.0.0", server.route());
    const std::atomic<bool> cancelled = false;
    EXPECT_EQ(fetchWhole(transfer, requestFor(feedPath), cancelled), "<rss/>");

    const std::vector<HttpsFixtureServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    std::map<std::string, std::string> headers = requests.front().headers;
    // The User-Agent names the product and carries the version given to the constructor, here
    // 1.0.0.
    EXPECT_EQ(headers["User-Agent"], "Tambrook MIDI/1.0.0");
    // Removing User-Agent lets the remaining headers be compared as a whole map, so any extra
    // header the transfer sends fails.
    headers.erase("User-Agent");
    EXPECT_EQ(headers, (std::map<std::string, std::string>{{"Host", OstrelUpdateSettings::updateHost()},
                                                           {"Accept", "*/*"}}));
}

TEST(CurlUpdateTransfer, EndsWithoutTheWholeResourceOnEveryRefusal) {
    using Kind = UpdateTransferError::Kind;
    // 2000 bytes is twice the 1000-byte cap. It is served once with an announced length and once
    // in chunks, so both the up-front size check and the running count are exercised.
    const std::string body(2000, 'b');
    const HttpsFixtureServer server({
        {"/ostrel-updates/stable/moved",
         {.body = "",
          .status = 302,
          .location = "https://" + OstrelUpdateSettings::updateHost() + "/ostrel-updates/stable/target"}},
        {"/ostrel-updates/stable/target", {.body = "target"}},
        {"/ostrel-updates/stable/large", {.body = body}},
        {"/ostrel-updates/stable/large-chunked", {.body = body, .chunked = true}},
        {"/ostrel-updates/stable/truncated", {.body = "short", .declaredLength = 500}},
        {"/ostrel-updates/stable/error", {.body = "oops", .status = 500}},
    });
    struct Case {
        const char* shows;
        std::string address;
        std::string authority;
        Kind kind;
    };
    const std::string base = "https://" + OstrelUpdateSettings::updateHost() + "/ostrel-updates/stable/";
    // A redirect gives a status error and is not followed. Plain http is refused before any
    // connection, and an answer whose declared length is 500 but whose body is 5 bytes fails.
    const std::vector<Case> cases = {
        {"a redirect", base + "moved", testCertificates().authority, Kind::status},
        {"a missing file", base + "missing", testCertificates().authority, Kind::status},
        {"a server error", base + "error", testCertificates().authority, Kind::status},
        {"an announced size over the cap", base + "large", testCertificates().authority, Kind::tooLarge},
        {"chunks over the cap", base + "large-chunked", testCertificates().authority, Kind::tooLarge},
        {"an answer cut short", base + "truncated", testCertificates().authority, Kind::failed},
        {"plain http", "http://" + OstrelUpdateSettings::updateHost() + "/ostrel-updates/stable/target",
         testCertificates().authority, Kind::refused},
        {"a certificate of an authority not trusted", base + "target", testCertificates().unrelatedAuthority,
         Kind::failed},
    };
    for (const Case& row : cases) {
        // Each case trusts its own authority, so the untrusted-authority row can use the same
        // server.
        const CurlUpdateTransfer transfer("1.0.0", server.route(row.authority));
        const std::atomic<bool> cancelled = false;
        std::string received;
        try {
            transfer.fetch(
                {row.address, 1000, 60s},
                [&received](std::span<const unsigned char> bytes) {
                    received.append(bytes.begin(), bytes.end());
                },
                [](std::uint64_t, std::uint64_t) {}, cancelled);
            // Reaching this line means fetch returned normally, which no case allows.
            ADD_FAILURE() << row.shows << ": fetched";
        } catch (const UpdateTransferError& error) {
            EXPECT_EQ(error.kind(), row.kind) << row.shows << ": " << error.what();
        }
        // Only a size or transfer failure may come after some bytes have reached the sink; every
        // other refusal must deliver nothing. No case may deliver more than the 1000-byte cap.
        EXPECT_TRUE(received.empty() || row.kind == Kind::tooLarge || row.kind == Kind::failed) << row.shows;
        EXPECT_LE(received.size(), 1000u) << row.shows;
    }
    // The target path is served only to the untrusted-authority row, whose handshake fails before
    // any request. Any recorded request for it therefore means a redirect was followed or plain
    // http got through.
    for (const HttpsFixtureServer::Request& request : server.requests()) {
        EXPECT_NE(request.path, "/ostrel-updates/stable/target")
            << "a redirect was followed, or http reached TLS";
    }
}

// The server presents a certificate made for another host, and the transfer must end with failed
// rather than fetch the feed.
TEST(CurlUpdateTransfer, RefusesACertificateForAnotherHost) {
    const HttpsFixtureServer server(HttpsFixtureServer::Routes{{feedPath, {.body = "<rss/>"}}},
                                    testCertificates().otherHostCertificate, testCertificates().otherHostKey);
    const CurlUpdateTransfer transfer("1.0.0", server.route());
    const std::atomic<bool> cancelled = false;
    try {
        fetchWhole(transfer, requestFor(feedPath), cancelled);
        ADD_FAILURE() << "fetched";
    } catch (const UpdateTransferError& error) {
        EXPECT_EQ(error.kind(), UpdateTransferError::Kind::failed) << error.what();
    }
}

// The cap of 1,000,000,000 bytes keeps size from ending the fetch. The sink sets the cancel flag
// on the first bytes, and the server then stalls, so only the flag can end the transfer, which
// must report cancelled.
TEST(CurlUpdateTransfer, CancelEndsAStalledTransfer) {
    const HttpsFixtureServer server({{feedPath, {.body = "", .stall = true}}});
    const CurlUpdateTransfer transfer("1.0.0", server.route());
    std::atomic<bool> cancelled = false;
    try {
        // The first byte arrives and the server then sends nothing more.
        transfer.fetch(
            requestFor(feedPath, 1'000'000'000),
            [&cancelled](std::span<const unsigned char>) { cancelled = true; },
            [](std::uint64_t, std::uint64_t) {}, cancelled);
        ADD_FAILURE() << "fetched";
    } catch (const UpdateTransferError& error) {
        EXPECT_EQ(error.kind(), UpdateTransferError::Kind::cancelled) << error.what();
    }
}

} // namespace
} // namespace updatetest
