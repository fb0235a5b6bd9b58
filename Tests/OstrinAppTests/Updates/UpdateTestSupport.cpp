#include "UpdateTestSupport.h"

#include "Updates/OstrelUpdateSettings.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sodium.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn passes this environment unchanged to the server process.
extern char** environ;

namespace updatetest {

TestKeyPair TestKeyPair::generate() {
    TestKeyPair pair;
    // Fills both arrays with a freshly generated key pair, so every call gives a different key.
    crypto_sign_keypair(pair.publicKey.data(), pair.secretKey.data());
    return pair;
}

std::string TestKeyPair::publicKeyText() const {
    return encodeBase64(publicKey);
}

std::string TestKeyPair::sign(std::string_view bytes) const {
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    // The length pointer is null because a detached signature always has the fixed
    // crypto_sign_BYTES length.
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                         bytes.size(), secretKey.data());
    return encodeBase64(signature);
}

std::string feedAddress() {
    return "https://" + OstrelUpdateSettings::updateHost() + "/ostrel-updates/stable/appcast.xml";
}

std::string packageAddress(const std::string& name) {
    return "https://" + OstrelUpdateSettings::updateHost() + "/ostrel-updates/stable/" + name;
}

std::string packageName(const std::string& version, const std::string& build) {
    // For example, version "1.4.0" and build "52" give
    // "Tambrook-1.4.0-52-<architecture>-MIDI.deb".
    return "Tambrook-" + version + "-" + build + "-" + std::string(debianArchitecture()) + "-MIDI.deb";
}

ApplicationInfo configuredInfo(const std::string& keyText, std::optional<std::string> build) {
    // Feed signing and verification before extraction are both switched on, and the signed-feed
    // failure expiration is 0.
    ApplicationInfo info = {
        {"OstrelUpdateFeedURL", feedAddress()},
        {"OstrelUpdateChannel", std::string("stable")},
        {"OstrelUpdatePublicEDKey", keyText},
        {"OstrelUpdateRequireSignedFeed", true},
        {"OstrelUpdateVerifyBeforeExtraction", true},
        {"OstrelUpdateSignedFeedFailureExpiration", std::int64_t{0}},
    };
    // With nullopt both bundle version entries are left out, so tests can run as a build with no
    // number; whenever a build is given, the short version is 1.3.0.
    if (build) {
        info["CFBundleVersion"] = *build;
        info["CFBundleShortVersionString"] = std::string("1.3.0");
    }
    return info;
}

// Every field is inserted verbatim with no escaping, so tests can put malformed values into a
// feed.
std::string feedDocument(const std::vector<FeedEntry>& items) {
    std::string document = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                           "<rss version=\"2.0\" xmlns:ostrel=\"urn:org.kestrova.ostrel:updates:1\">\n"
                           "  <channel>\n    <title>Tambrook MIDI</title>\n";
    for (const FeedEntry& item : items) {
        document += "    <item>\n      <title>Tambrook MIDI " + item.version + "</title>\n";
        document += "      <ostrel:build>" + item.build + "</ostrel:build>\n";
        document += "      <ostrel:version>" + item.version + "</ostrel:version>\n";
        // A nullopt channel leaves out the channel element entirely rather than writing an empty
        // one.
        if (item.channel) {
            document += "      <ostrel:channel>" + *item.channel + "</ostrel:channel>\n";
        }
        document += "      <ostrel:enclosure url=\"" + item.address + "\" length=\"" +
                    std::to_string(item.length) + "\" signature=\"" + item.signature + "\"/>\n    </item>\n";
    }
    return document + "  </channel>\n</rss>\n";
}

FeedEntry entryFor(const std::string& version, const std::string& build, const std::string& package,
                   const TestKeyPair& key) {
    // The length is the package's byte count, and the signature covers exactly those bytes.
    return {build,          version,          "stable", packageAddress(packageName(version, build)),
            package.size(), key.sign(package)};
}

namespace {

void runOpenssl(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"/usr/bin/openssl"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const servicetest::ProgramResult result = servicetest::runProgram(command);
    // An ASSERT in a void helper ends only this helper; the failure is recorded while its caller
    // keeps running.
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
}

void makeServerCertificate(const std::string& folder, const std::string& name, const std::string& host,
                           const std::string& authority, const std::string& authorityKey) {
    // The subjectAltName carries the host name that clients match, and the other lines limit the
    // certificate to server authentication.
    writeFile(folder + "/" + name + ".ext", "subjectAltName=DNS:" + host +
                                                "\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
                                                "extendedKeyUsage=serverAuth\n");
    // A new P-256 key, unencrypted because of -nodes, plus a signing request for the host.
    runOpenssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", folder + "/" + name + ".key", "-out", folder + "/" + name + ".csr", "-subj",
                "/CN=" + host});
    // The authority signs the request for 7 days, adding the extensions from the .ext file.
    runOpenssl({"x509", "-req", "-in", folder + "/" + name + ".csr", "-CA", authority, "-CAkey", authorityKey,
                "-CAcreateserial", "-days", "7", "-extfile", folder + "/" + name + ".ext", "-out",
                folder + "/" + name + ".pem"});
}

void makeAuthority(const std::string& folder, const std::string& name) {
    // A self-signed certificate authority limited to signing certificates and revocation lists.
    runOpenssl({"req",
                "-x509",
                "-new",
                "-newkey",
                "ec",
                "-pkeyopt",
                "ec_paramgen_curve:prime256v1",
                "-nodes",
                "-keyout",
                folder + "/" + name + ".key",
                "-out",
                folder + "/" + name + ".pem",
                "-days",
                "7",
                "-subj",
                "/CN=Tambrook test authority " + name,
                "-addext",
                "basicConstraints=critical,CA:TRUE",
                "-addext",
                "keyUsage=critical,keyCertSign,cRLSign"});
}

} // namespace

const TestCertificates& testCertificates() {
    // Both statics are made on the first call and shared by every test in the run; the folder
    // stays until the program exits, so the certificate files remain readable.
    static const TemporaryFolder folder;
    static const TestCertificates certificates = [] {
        const std::string path = folder.path();
        makeAuthority(path, "authority");
        // The unrelated authority signs nothing, so trusting it alone cannot validate the server.
        makeAuthority(path, "unrelated");
        makeServerCertificate(path, "server", OstrelUpdateSettings::updateHost(), path + "/authority.pem",
                              path + "/authority.key");
        makeServerCertificate(path, "other-host", "other-host.tambrook.example", path + "/authority.pem",
                              path + "/authority.key");
        return TestCertificates{path + "/authority.pem",  path + "/server.pem",     path + "/server.key",
                                path + "/other-host.pem", path + "/other-host.key", path + "/unrelated.pem"};
    }();
    return certificates;
}

HttpsFixtureServer::HttpsFixtureServer(std::initializer_list<Routes::value_type> routes)
    : HttpsFixtureServer(Routes(routes)) {}

HttpsFixtureServer::HttpsFixtureServer(const Routes& routes)
    : HttpsFixtureServer(routes, testCertificates().serverCertificate, testCertificates().serverKey) {}

HttpsFixtureServer::HttpsFixtureServer(const Routes& routes, const std::string& certificate,
                                       const std::string& key) {
    // Each route's body goes to its own file, numbered in map order (body-0, body-1, and so on),
    // and the JSON table refers to these files by path.
    nlohmann::json table = nlohmann::json::object();
    int index = 0;
    for (const auto& [path, route] : routes) {
        nlohmann::json entry = nlohmann::json::object();
        const std::string file = m_folder.file("body-" + std::to_string(index++));
        writeFile(file, route.body);
        entry["file"] = file;
        entry["status"] = route.status;
        if (route.location) {
            entry["location"] = *route.location;
        }
        if (route.chunked) {
            entry["chunked"] = true;
        }
        if (route.declaredLength) {
            entry["declaredLength"] = *route.declaredLength;
        }
        if (route.stall) {
            entry["stall"] = true;
        }
        table[path] = entry;
    }
    writeFile(m_folder.file("routes.json"), table.dump());

    int output[2];
    // With O_CLOEXEC the parent's pipe ends are not inherited by the child; only the dup2 copy at
    // standard output is.
    if (pipe2(output, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is empty, and standard error goes to server.log, which is shown if the server
    // never reports a port.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_folder.file("server.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> words = {"/usr/bin/python3",
                                      UPDATE_TEST_SERVER_SCRIPT,
                                      m_folder.file("routes.json"),
                                      certificate,
                                      key,
                                      m_folder.file("requests.log")};
    // The argument pointers point into words, which must outlive the spawn call.
    std::vector<char*> arguments;
    for (std::string& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);
    const int spawned =
        posix_spawn(&m_process, words.front().c_str(), &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that read sees end of file if the child exits without
    // printing a port.
    close(output[1]);
    if (spawned != 0) {
        close(output[0]);
        // Setting -1 keeps the destructor from signalling a process that does not exist.
        m_process = -1;
        ADD_FAILURE() << "could not start the HTTPS fixture server: " << std::strerror(spawned);
        return;
    }
    // The port comes as one line once the server listens; a loaded machine may take a while.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Reads until a newline arrives or 30 seconds pass. The poll timeout is the time left in
    // milliseconds, clamped at 0, and a timeout or poll error only re-checks the deadline.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd watched{output[0], POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (poll(&watched, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0) {
            continue;
        }
        char buffer[64];
        const ssize_t count = read(output[0], buffer, sizeof buffer);
        // End of file or a read error ends the wait with whatever text has arrived.
        if (count <= 0) {
            break;
        }
        line.append(buffer, static_cast<std::size_t>(count));
    }
    close(output[0]);
    // For example, "43817\n" gives 43817; empty or non-numeric text gives 0, which is reported as
    // a failed start.
    m_port = std::atoi(line.c_str());
    if (m_port <= 0) {
        ADD_FAILURE() << "the HTTPS fixture server did not start: "
                      << readFile(m_folder.file("server.log")).value_or("");
    }
}

HttpsFixtureServer::~HttpsFixtureServer() {
    // Only a spawned process is signalled, and waitpid is retried on EINTR until the child is
    // reaped.
    if (m_process > 0) {
        kill(m_process, SIGTERM);
        int status = 0;
        while (waitpid(m_process, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

std::vector<HttpsFixtureServer::Request> HttpsFixtureServer::requests() const {
    std::vector<Request> requests;
    // Each line of the log is one JSON object with a path and a headers map; a missing log gives
    // no requests.
    std::istringstream lines(readFile(m_folder.file("requests.log")).value_or(""));
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json entry = nlohmann::json::parse(line);
        requests.push_back({entry.at("path").get<std::string>(),
                            entry.at("headers").get<std::map<std::string, std::string>>()});
    }
    return requests;
}

CurlUpdateTransfer::TestRoute HttpsFixtureServer::route(const std::string& authority) const {
    return {OstrelUpdateSettings::updateHost() + ":443:127.0.0.1:" + std::to_string(m_port), authority};
}

RecordingInstaller::RecordingInstaller(UpdateInstallation answer) : m_answer(std::move(answer)) {}

void RecordingInstaller::setDuringInstallation(std::function<void()> observer) {
    const std::lock_guard guard(m_lock);
    m_duringInstallation = std::move(observer);
}

std::vector<RecordingInstaller::Call> RecordingInstaller::calls() const {
    const std::lock_guard guard(m_lock);
    return m_calls;
}

UpdateInstallation RecordingInstaller::install(const std::string& build, const std::string& signature,
                                               std::span<const unsigned char> package) const {
    // The observer is copied under the lock and called after it is released, so it can call
    // calls() or setDuringInstallation without locking a non-recursive mutex twice.
    std::function<void()> observer;
    {
        const std::lock_guard guard(m_lock);
        // The package bytes are copied, so the record stays valid after the caller's buffer is
        // gone.
        m_calls.push_back({build, signature, std::string(package.begin(), package.end())});
        observer = m_duringInstallation;
    }
    if (observer) {
        observer();
    }
    const std::lock_guard guard(m_lock);
    return m_answer;
}

} // namespace updatetest
