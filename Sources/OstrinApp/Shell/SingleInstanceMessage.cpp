/*
 * Frames lists of absolute paths into length-prefixed messages and parses them back from a byte
 * stream. encode() packs acceptable paths into NUL-terminated payloads and starts a new message
 * whenever the next path would pass maximumPaths or maximumPayloadBytes. Reader::append() buffers
 * incoming bytes, takes off each complete frame and decodes it with the same path check, so both
 * directions keep the same bounds. Once a frame breaks a bound, the reader clears its buffer and
 * answers nothing on every later call.
 */
#include "Shell/SingleInstanceMessage.h"

#include <QFile>
#include <QtEndian>

namespace SingleInstanceMessage {

namespace {

constexpr qsizetype headerBytes = 4;

// The check runs on the encoded bytes, so maximumPathBytes counts bytes, not characters.
bool acceptablePath(const QByteArray& path) {
    return !path.isEmpty() && path.front() == '/' &&
           static_cast<std::size_t>(path.size()) <= maximumPathBytes && !path.contains('\0');
}

QByteArray message(const QByteArray& payload) {
    QByteArray bytes(headerBytes, '\0');
    // Example: a 10-byte payload gets the header bytes 00 00 00 0A, followed by the payload.
    qToBigEndian(static_cast<quint32>(payload.size()), bytes.data());
    return bytes + payload;
}

// The paths of one payload; nothing when one of them breaks the bounds.
std::optional<QStringList> decodePayload(const QByteArray& payload) {
    QStringList paths;
    qsizetype start = 0;
    while (start < payload.size()) {
        const qsizetype end = payload.indexOf('\0', start);
        if (end < 0) {
            return std::nullopt; // the last path is not terminated
        }
        const QByteArray path = payload.sliced(start, end - start);
        // The count is checked before appending, so a payload holding maximumPaths + 1 paths is
        // refused as a whole rather than cut short.
        if (!acceptablePath(path) || static_cast<std::size_t>(paths.size()) >= maximumPaths) {
            return std::nullopt;
        }
        paths.append(QFile::decodeName(path));
        start = end + 1;
    }
    return paths;
}

} // namespace

std::vector<QByteArray> encode(const QStringList& absolutePaths) {
    std::vector<QByteArray> messages;
    QByteArray payload;
    std::size_t count = 0;
    for (const QString& path : absolutePaths) {
        const QByteArray bytes = QFile::encodeName(path);
        if (!acceptablePath(bytes)) {
            continue;
        }
        // The + 1 is the NUL terminator. When the path would overflow the current payload, that
        // payload is sent first and the path opens the next one.
        const std::size_t grown = static_cast<std::size_t>(payload.size() + bytes.size() + 1);
        if (count == maximumPaths || grown > maximumPayloadBytes) {
            messages.push_back(message(payload));
            payload.clear();
            count = 0;
        }
        payload.append(bytes);
        payload.append('\0');
        ++count;
    }
    // An empty list, or one whose paths were all left out, still yields one empty message, the
    // plain show request.
    if (count > 0 || messages.empty()) {
        messages.push_back(message(payload));
    }
    return messages;
}

std::optional<std::vector<QStringList>> Reader::append(QByteArrayView bytes) {
    if (m_failed) {
        return std::nullopt;
    }
    m_buffer.append(bytes);
    std::vector<QStringList> messages;
    while (m_buffer.size() >= headerBytes) {
        const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
        // The declared length is checked before waiting for the payload, so a huge length fails at
        // once instead of being buffered.
        if (length > maximumPayloadBytes) {
            m_failed = true;
            m_buffer.clear();
            return std::nullopt;
        }
        if (m_buffer.size() - headerBytes < static_cast<qsizetype>(length)) {
            // The frame is incomplete: its bytes stay buffered until a later append completes it.
            break;
        }
        std::optional<QStringList> paths = decodePayload(m_buffer.sliced(headerBytes, length));
        if (!paths) {
            m_failed = true;
            m_buffer.clear();
            return std::nullopt;
        }
        messages.push_back(std::move(*paths));
        m_buffer.remove(0, headerBytes + length);
    }
    return messages;
}

} // namespace SingleInstanceMessage
