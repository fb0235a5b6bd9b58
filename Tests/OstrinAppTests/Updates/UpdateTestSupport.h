#pragma once

#include "Service/ServiceTestSupport.h"
#include "Shell/ApplicationInfo.h"
#include "UpdateSignature.h"
#include "Updates/CurlUpdateTransfer.h"
#include "Updates/OstrelUpdateSettings.h"
#include "Updates/UpdateInstaller.h"

#include <array>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace updatetest {

using servicetest::readFile;
using servicetest::TemporaryFolder;
using servicetest::writeFile;
using namespace std::chrono_literals;

// An Ed25519 key pair made for one test.
struct TestKeyPair {
    UpdatePublicKey publicKey{};
    std::array<unsigned char, 64> secretKey{};

    static TestKeyPair generate();
    std::string publicKeyText() const;
    // The canonical base64 of the detached signature of the bytes.
    std::string sign(std::string_view bytes) const;
};

std::string feedAddress();
std::string packageAddress(const std::string& name);
// "Tambrook-<version>-<build>-<this build's architecture>-MIDI.deb"
std::string packageName(const std::string& version, const std::string& build);

// An Info table whose update entries configure updates with the key (the running build's number too,
// when given).
ApplicationInfo configuredInfo(const std::string& keyText, std::optional<std::string> build = "51");

// One item of a test feed; the channel and every field are written as given.
struct FeedEntry {
    std::string build;
    std::string version;
    std::optional<std::string> channel;
    std::string address;
    std::uint64_t length = 0;
    std::string signature;
};
std::string feedDocument(const std::vector<FeedEntry>& items);
// An entry for a package with these bytes, signed with the key, on the stable channel.
FeedEntry entryFor(const std::string& version, const std::string& build, const std::string& package,
                   const TestKeyPair& key);

// A test certificate authority and server certificates, made once per run with openssl.
struct TestCertificates {
    std::string authority;
    // For the update host, signed by the authority.
    std::string serverCertificate;
    std::string serverKey;
    // For another host name, signed by the authority.
    std::string otherHostCertificate;
    std::string otherHostKey;
    // An authority that signed nothing here.
    std::string unrelatedAuthority;
};
const TestCertificates& testCertificates();

// A local HTTPS server (python3 with ssl) on a port chosen at run time, serving fixed answers.
class HttpsFixtureServer final {
public:
    struct Route {
        std::string body{};
        int status = 200;
        std::optional<std::string> location{};
        bool chunked = false;
        std::optional<std::uint64_t> declaredLength{};
        bool stall = false;
    };
    struct Request {
        std::string path;
        std::map<std::string, std::string> headers;
    };

    using Routes = std::map<std::string, Route>;

    explicit HttpsFixtureServer(std::initializer_list<Routes::value_type> routes);
    explicit HttpsFixtureServer(const Routes& routes);
    HttpsFixtureServer(const Routes& routes, const std::string& certificate, const std::string& key);
    ~HttpsFixtureServer();
    HttpsFixtureServer(const HttpsFixtureServer&) = delete;
    HttpsFixtureServer& operator=(const HttpsFixtureServer&) = delete;

    int port() const noexcept { return m_port; }
    std::vector<Request> requests() const;
    // Reaches the update host at this server, trusting the authority.
    CurlUpdateTransfer::TestRoute route(const std::string& authority = testCertificates().authority) const;

private:
    TemporaryFolder m_folder;
    pid_t m_process = -1;
    int m_port = 0;
};

// Records the installations asked for and answers as told. Any thread.
class RecordingInstaller final : public UpdateInstaller {
public:
    struct Call {
        std::string build;
        std::string signature;
        std::string package;
    };

    explicit RecordingInstaller(UpdateInstallation answer = {UpdateInstallation::Outcome::installed, {}});
    // Called during each installation, on its thread, before it answers.
    void setDuringInstallation(std::function<void()> observer);
    std::vector<Call> calls() const;

    UpdateInstallation install(const std::string& build, const std::string& signature,
                               std::span<const unsigned char> package) const override;

private:
    mutable std::mutex m_lock;
    UpdateInstallation m_answer;
    std::function<void()> m_duringInstallation;
    mutable std::vector<Call> m_calls; // guarded by m_lock
};

} // namespace updatetest
