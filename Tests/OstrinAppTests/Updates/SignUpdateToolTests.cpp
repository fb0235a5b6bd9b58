// The release tool makes keys, signatures and feed items that the application accepts.
#include "UpdateTestSupport.h"
#include "Updates/UpdateFeed.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace updatetest {
namespace {

// Runs the tool and gives its standard output, or nothing when it fails.
std::optional<std::string> runTool(const QStringList& arguments) {
    // The tool is run from the source tree's tools folder, and its standard error is kept for the
    // failure message.
    servicetest::ensureApplication();
    QProcess process;
    process.start(QString(MIDI_SERVICE_SOURCE_ROOT) + "/tools/sign-update", arguments);
    // Waits up to 60 seconds; a timeout, a crash or a non-zero exit code each count as failure and
    // leave nullopt for the caller.
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << process.readAllStandardError().toStdString();
        return std::nullopt;
    }
    // The output is returned whole, trailing newline included; each caller trims it as the format
    // needs.
    return process.readAllStandardOutput().toStdString();
}

// Views the string's characters as unsigned bytes without copying, so the span is only valid while
// the string lives.
std::span<const unsigned char> bytesOf(const std::string& text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

TEST(SignUpdateTool, ReleaseSignedWithTheToolIsAcceptedByTheApplication) {
    const TemporaryFolder folder;
    const QString secretKey = QString::fromStdString(folder.file("release.pem"));
    const std::optional<std::string> generated = runTool({"generate-key", secretKey});
    const std::optional<std::string> publicKey = runTool({"public-key", secretKey});
    ASSERT_TRUE(generated && publicKey);
    // The key printed on generation must equal the one derived later from the secret key file.
    EXPECT_EQ(*generated, *publicKey);
    // Keeps only the first line of the output, dropping its newline.
    const std::string keyText = publicKey->substr(0, publicKey->find('\n'));
    const std::optional<UpdatePublicKey> key = decodeUpdatePublicKey(keyText);
    ASSERT_TRUE(key) << keyText;

    // 20,000 identical bytes; only the length and the signature over these bytes are checked.
    const std::string package(20'000, 'r');
    const std::string name = packageName("1.4.0", "52");
    writeFile(folder.file(name), package);
    // The only place 1.4.0 and 52 appear is the package file's name; the item output is spliced
    // between the channel tags below.
    const std::optional<std::string> item =
        runTool({"item", secretKey, QString::fromStdString(OstrelUpdateSettings::updateHost()),
                 QString::fromStdString(folder.file(name))});
    ASSERT_TRUE(item);
    const std::string feed =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<rss version=\"2.0\" xmlns:ostrel=\"urn:org.kestrova.ostrel:updates:1\">\n<channel>\n" +
        *item + "</channel>\n</rss>\n";
    writeFile(folder.file("appcast.xml"), feed);
    const std::optional<std::string> feedSignature =
        runTool({"sign", secretKey, QString::fromStdString(folder.file("appcast.xml"))});
    ASSERT_TRUE(feedSignature);
    // The signature is printed as one line; its newline is stripped before decoding.
    ASSERT_TRUE(feedSignature->ends_with('\n'));
    const std::optional<UpdateSignature> signature =
        decodeUpdateSignature(feedSignature->substr(0, feedSignature->size() - 1));
    ASSERT_TRUE(signature);
    // Verified over the same in-memory string that was written to appcast.xml, so the tool must
    // sign the file's exact bytes.
    EXPECT_TRUE(verifyUpdateSignature(bytesOf(feed), *signature, *key));

    const std::vector<UpdateFeedItem> items = parseUpdateFeed(feed);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].length, package.size());
    EXPECT_TRUE(verifyUpdateSignature(bytesOf(package), *decodeUpdateSignature(items[0].signature), *key));
    const std::optional<OstrelUpdateSettings> settings =
        OstrelUpdateSettings::make(configuredInfo(keyText), "release");
    ASSERT_TRUE(settings);
    // The running build is given as 51, one below the item's build of 52.
    EXPECT_TRUE(settings->acceptsPackage(items[0].packageAddress, items[0].channel, items[0].build, "51"));
    EXPECT_EQ(items[0].displayVersion, "1.4.0");
}

} // namespace
} // namespace updatetest
