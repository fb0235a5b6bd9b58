/*
 * Tests for the messages a second launch sends to the running instance: `encode` turns a list of
 * files into length-framed messages, and `Reader` rebuilds the file lists from bytes that arrive
 * in arbitrary pieces. A frame is a 4-byte big-endian payload length followed by NUL-terminated
 * absolute paths. The reader enforces limits on the payload size, path length and path count. Once
 * the reader has failed it keeps refusing all later input.
 */
#include "Shell/SingleInstanceMessage.h"

#include <QtEndian>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace SingleInstanceMessage;
using namespace Qt::StringLiterals;

// Prefixes the payload with its length as a 4-byte big-endian number; a `declaredLength` replaces
// the true size so a test can build a frame whose header does not match its payload.
QByteArray framed(const QByteArray& payload, std::optional<quint32> declaredLength = std::nullopt) {
    QByteArray bytes(4, '\0');
    qToBigEndian(declaredLength.value_or(static_cast<quint32>(payload.size())), bytes.data());
    return bytes + payload;
}

// Decodes the messages with one `Reader`, feeding it one byte per `append`, and expects no call to
// fail; the file lists are collected in arrival order.
std::vector<QStringList> readAll(const std::vector<QByteArray>& messages) {
    Reader reader;
    std::vector<QStringList> result;
    for (const QByteArray& message : messages) {
        // Fed a byte at a time, as a slow peer would send it.
        for (char byte : message) {
            std::optional<std::vector<QStringList>> read = reader.append(QByteArrayView(&byte, 1));
            EXPECT_TRUE(read.has_value());
            if (read) {
                result.insert(result.end(), read->begin(), read->end());
            }
        }
    }
    return result;
}

TEST(SingleInstanceMessage, FilesTravelAsAbsolutePathsAndNoneMeansShow) {
    // No files still gives one message, which decodes to an empty list; an empty list means the
    // running instance should only show itself.
    EXPECT_EQ(readAll(encode({})), std::vector<QStringList>{QStringList{}});
    const QStringList files{"/home/u/A B.ostlpres", "/home/u/\u00e9t\u00e9/x.ostlset"};
    EXPECT_EQ(readAll(encode(files)), std::vector<QStringList>{files});
    // `encode` drops the relative path and the empty path before sending, so only the absolute one
    // arrives.
    EXPECT_EQ(readAll(encode({"relative.ostlpres", "", "/ok.ostlpres"})),
              std::vector<QStringList>{QStringList{"/ok.ostlpres"}})
        << "what the other side would refuse is not sent";
}

TEST(SingleInstanceMessage, ManyFilesAreSplitIntoMessagesWithinTheBounds) {
    QStringList files;
    for (int index = 0; index < 2500; ++index) {
        files.append(QStringLiteral("/files/%1.ostlpres").arg(index));
    }
    const std::vector<QByteArray> messages = encode(files);
    // 2500 paths do not fit into one message; each of the three messages stays within
    // `maximumPaths`, and their concatenation restores the original order.
    ASSERT_EQ(messages.size(), 3u);
    QStringList received;
    for (const QStringList& message : readAll(messages)) {
        EXPECT_LE(static_cast<std::size_t>(message.size()), maximumPaths);
        received.append(message);
    }
    EXPECT_EQ(received, files);
}

TEST(SingleInstanceMessage, ReaderRefusesAStreamThatBreaksTheBounds) {
    struct Case {
        const char* shows;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"a declared length over the limit", framed({}, maximumPayloadBytes + 1)},
        {"a relative path", framed("relative.ostlpres\0"_ba)},
        {"an empty path", framed("/a\0\0"_ba)},
        {"an unterminated path", framed("/a\0/b"_ba)},
        {"a path over the limit", framed("/" + QByteArray(maximumPathBytes, 'x') + '\0')},
        {"too many paths", framed(QByteArray("/a\0", 3).repeated(maximumPaths + 1))},
    };
    for (const Case& entry : cases) {
        Reader reader;
        EXPECT_EQ(reader.append(entry.bytes), std::nullopt) << entry.shows;
        EXPECT_TRUE(reader.failed()) << entry.shows;
        // After a failure, even a well-formed frame is refused.
        EXPECT_EQ(reader.append(framed("/a\0"_ba)), std::nullopt) << entry.shows << ": stays failed";
    }
}

TEST(SingleInstanceMessage, ReaderHandsOutSeveralMessagesOfOneReadInOrder) {
    Reader reader;
    // The last frame is cut after 5 bytes: the 4-byte header plus "/". The reader keeps this
    // fragment until the rest arrives.
    const QByteArray bytes = framed("/a\0"_ba) + framed({}) + framed("/b\0/c\0"_ba).left(5);
    const std::optional<std::vector<QStringList>> first = reader.append(bytes);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (std::vector<QStringList>{{"/a"}, {}}));
    const std::optional<std::vector<QStringList>> rest = reader.append(framed("/b\0/c\0"_ba).mid(5));
    ASSERT_TRUE(rest);
    EXPECT_EQ(*rest, (std::vector<QStringList>{{"/b", "/c"}}));
}

} // namespace
