#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>
#include <cstddef>
#include <optional>
#include <vector>

// What a second launch of the application tells the running one: the files it was asked to open,
// or, with none, that the running one should show its main window.
//
// A message is a 4-byte big-endian length and that many bytes: absolute paths, each followed by a NUL
// byte. The running instance answers each message it accepted with one acknowledgement byte. Both
// sides refuse what breaks the bounds below, so that a stray or hostile peer cannot make the
// application hold an unbounded amount of memory or open relative paths.
namespace SingleInstanceMessage {

inline constexpr std::size_t maximumPayloadBytes = 1 << 20;
inline constexpr std::size_t maximumPaths = 1024;
inline constexpr std::size_t maximumPathBytes = 4096;
inline constexpr char acknowledgement = 0x06;

// The messages that carry the files, in order: one when there are none (a plain "show"), else as many
// as the bounds need. Paths that are empty, relative, too long or hold a NUL byte are left out.
std::vector<QByteArray> encode(const QStringList& absolutePaths);

// Reads messages from a stream of bytes as they arrive.
class Reader {
public:
    // Takes more bytes and gives the messages they complete, in order; nothing when the stream breaks
    // the bounds (the connection is then to be dropped, and the reader stays failed).
    std::optional<std::vector<QStringList>> append(QByteArrayView bytes);

    bool failed() const noexcept { return m_failed; }

private:
    QByteArray m_buffer;
    bool m_failed = false;
};

} // namespace SingleInstanceMessage
