/*
 * Reads the reset MIDI file writer's output with the Standard MIDI File reader defined here and
 * checks what comes out. The reader walks the header chunk and then each track chunk with one
 * shared byte position. It turns delta times into absolute ticks, collects meta events and channel
 * messages, and throws a runtime_error naming the byte offset on any break from the format. The
 * tests then check the decoded events, the exact byte layout of the reset-all file and the range
 * of values that make accepts.
 */
#include "MIDI/ZI3ResetMIDIFile.h"
#include "Preset/ZI3PresetError.h"

#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A small reader of Standard MIDI Files, written from the file format alone, so that the reset file
// is checked as any player would read it and not against the writer's own idea of it.
struct MIDIFileEvent {
    // Absolute tick: the sum of all delta times up to and including this event.
    std::uint64_t tick = 0;
    std::vector<std::uint8_t> channelMessage; // status and data bytes; empty for meta events
    // Set only for meta events; empty for channel messages.
    std::optional<std::uint8_t> metaType;
    std::vector<std::uint8_t> metaData;
};

struct MIDIFileTrack {
    std::vector<MIDIFileEvent> events;
};

struct MIDIFile {
    std::uint16_t format = 0;
    // Ticks per quarter note when its top bit is clear; the tests expect 480.
    std::uint16_t division = 0;
    std::vector<MIDIFileTrack> tracks;
};

class StandardMIDIFileReader {
public:
    explicit StandardMIDIFileReader(const std::vector<std::uint8_t>& bytes) : m_bytes(bytes) {}

    // Reads the header, then exactly as many track chunks as the header states, and fails if any
    // bytes remain after the last one.
    MIDIFile read() {
        MIDIFile file;
        if (text(4) != "MThd") {
            fail("no header chunk");
        }
        const std::uint32_t headerLength = bigEndian(4);
        if (headerLength < 6) {
            fail("header chunk too short");
        }
        // headerEnd lets a header longer than six bytes be skipped past its three known fields.
        const std::size_t headerEnd = m_position + headerLength;
        file.format = static_cast<std::uint16_t>(bigEndian(2));
        const auto trackCount = static_cast<std::uint16_t>(bigEndian(2));
        file.division = static_cast<std::uint16_t>(bigEndian(2));
        m_position = headerEnd;
        for (std::uint16_t track = 0; track < trackCount; ++track) {
            if (text(4) != "MTrk") {
                fail("no track chunk");
            }
            const std::uint32_t length = bigEndian(4);
            // Checks the stated track length against the bytes left before readTrack runs, so a
            // track can never claim to run past the file.
            need(length);
            file.tracks.push_back(readTrack(m_position + length));
        }
        if (m_position != m_bytes.size()) {
            fail("bytes after the last chunk");
        }
        return file;
    }

private:
    // Reads events until end, the byte where the track chunk stops. runningStatus is the last
    // channel status seen; a data byte in the status position reuses it. Meta type 0x2F ends the
    // track, and any event after it fails.
    MIDIFileTrack readTrack(std::size_t end) {
        MIDIFileTrack track;
        std::uint64_t tick = 0;
        std::uint8_t runningStatus = 0;
        bool ended = false;
        while (m_position < end) {
            if (ended) {
                fail("events after the end of track");
            }
            tick += variableLength();
            MIDIFileEvent event;
            event.tick = tick;
            std::uint8_t status = byte();
            if (status == 0xFF) {
                event.metaType = byte();
                const std::uint64_t length = variableLength();
                need(length);
                event.metaData.assign(m_bytes.begin() + static_cast<long>(m_position),
                                      m_bytes.begin() + static_cast<long>(m_position + length));
                m_position += length;
                ended = *event.metaType == 0x2F;
            } else if (status == 0xF0 || status == 0xF7) {
                const std::uint64_t length = variableLength();
                need(length);
                m_position += length;
                continue;
            } else {
                std::optional<std::uint8_t> firstData;
                // A first byte below 0x80 is data under running status: it becomes the first data
                // byte and the remembered status is used.
                if (status < 0x80) {
                    if (runningStatus == 0) {
                        fail("data byte without status");
                    }
                    firstData = status;
                    status = runningStatus;
                }
                runningStatus = status;
                // Program change (0xC0) and channel pressure (0xD0) take one data byte; every
                // other channel message takes two.
                const int dataCount = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
                event.channelMessage.push_back(status);
                for (int index = 0; index < dataCount; ++index) {
                    const std::uint8_t data = index == 0 && firstData ? *firstData : byte();
                    if (data >= 0x80) {
                        fail("data byte with the high bit set");
                    }
                    event.channelMessage.push_back(data);
                }
            }
            track.events.push_back(event);
        }
        // A track must both stop exactly at its stated length and contain its end-of-track event.
        if (m_position != end || !ended) {
            fail("track does not end with its end-of-track event at its stated length");
        }
        return track;
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error(what + " at byte " + std::to_string(m_position));
    }
    void need(std::uint64_t count) const {
        // Compares against the bytes left instead of adding to m_position, so a huge count cannot
        // overflow the sum.
        if (count > m_bytes.size() - m_position) {
            fail("truncated");
        }
    }
    std::uint8_t byte() {
        need(1);
        return m_bytes[m_position++];
    }
    std::uint32_t bigEndian(int count) {
        std::uint32_t value = 0;
        for (int index = 0; index < count; ++index) {
            value = (value << 8) | byte();
        }
        return value;
    }
    std::string text(std::size_t count) {
        need(count);
        std::string result(m_bytes.begin() + static_cast<long>(m_position),
                           m_bytes.begin() + static_cast<long>(m_position + count));
        m_position += count;
        return result;
    }
    // Reads up to four bytes of seven bits each, highest group first, where a set top bit means
    // more bytes follow; for example 0x83 0x60 gives (3 << 7) | 0x60 = 480.
    std::uint64_t variableLength() {
        std::uint64_t value = 0;
        for (int index = 0; index < 4; ++index) {
            const std::uint8_t next = byte();
            value = (value << 7) | (next & 0x7F);
            if ((next & 0x80) == 0) {
                return value;
            }
        }
        fail("variable-length quantity longer than four bytes");
    }

    // Held by reference, so the vector passed in must outlive the reader.
    const std::vector<std::uint8_t>& m_bytes;
    std::size_t m_position = 0;
};

} // namespace

// Value 127 gives the track name for resetting toggles, and other values name the preset. Every
// file holds one track: the name at tick 0, control change 111 carrying the value at tick 0, and
// end of track 480 ticks later.
TEST(ResetMIDIFile, IsAOneTrackFileWithTheNamedResetControlChange) {
    struct Case {
        std::int64_t value;
        std::string trackName;
    };
    const Case cases[] = {
        {127, "Tambrook Reset Toggles"},
        {5, "Tambrook Reset Preset 5"},
        {1, "Tambrook Reset Preset 1"},
        {126, "Tambrook Reset Preset 126"},
    };
    for (const Case& row : cases) {
        const std::vector<std::uint8_t> bytes = ZI3ResetMIDIFile::make(row.value);
        const MIDIFile file = StandardMIDIFileReader(bytes).read();
        EXPECT_EQ(file.format, 0) << row.value;
        EXPECT_EQ(file.division, 480) << row.value;
        ASSERT_EQ(file.tracks.size(), 1u) << row.value;
        const std::vector<MIDIFileEvent>& events = file.tracks[0].events;
        ASSERT_EQ(events.size(), 3u) << row.value;

        EXPECT_EQ(events[0].tick, 0u);
        EXPECT_EQ(events[0].metaType, 0x03) << "track name";
        EXPECT_EQ(std::string(events[0].metaData.begin(), events[0].metaData.end()), row.trackName);

        EXPECT_EQ(events[1].tick, 0u);
        // 0xBF is control change with low nibble 15, because channels are counted from 0 in the
        // status byte.
        EXPECT_EQ(events[1].channelMessage,
                  (std::vector<std::uint8_t>{0xBF, 111, static_cast<std::uint8_t>(row.value)}))
            << "control change 111 on channel 16";

        EXPECT_EQ(events[2].tick, 480u) << "one quarter note later";
        EXPECT_EQ(events[2].metaType, 0x2F) << "end of track";
        EXPECT_TRUE(events[2].metaData.empty());
    }
}

// The reset-all file is 57 bytes: a 14-byte header giving format 0, one track and division 0x01E0
// = 480, then a track chunk with 35 bytes of data. The track holds a name meta event with 22 name
// bytes, control change 0xBF 0x6F 0x7F, a delta of 0x83 0x60 = 480 ticks and end of track, so 4 +
// 22 + 4 + 2 + 3 = 35.
TEST(ResetMIDIFile, ResetAllFileHasTheExactLayout) {
    const std::vector<std::uint8_t> bytes = ZI3ResetMIDIFile::make(127);
    ASSERT_EQ(bytes.size(), 57u);
    const std::vector<std::uint8_t> header{'M',  'T', 'h', 'd', 0,   0, 0, 6, 0,  0,    0,    1,    0x01,
                                           0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, 35, 0x00, 0xFF, 0x03, 22};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 26), header);
    const std::vector<std::uint8_t> tail{0x00, 0xBF, 0x6F, 0x7F, 0x83, 0x60, 0xFF, 0x2F, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 9, bytes.end()), tail);
    EXPECT_EQ(ZI3ResetMIDIFile::make(5).size(), 58u) << "one more byte of name";
}

// The values cross both ends of 1 to 127, with one negative value and one far past any 7-bit
// value; every one must throw a ZI3PresetError with the same message.
TEST(ResetMIDIFile, RefusesValuesOutsideOneTo127) {
    for (const std::int64_t value :
         {std::int64_t{0}, std::int64_t{128}, std::int64_t{-1}, std::int64_t{1} << 40}) {
        try {
            ZI3ResetMIDIFile::make(value);
            ADD_FAILURE() << value << " was accepted";
        } catch (const ZI3PresetError& error) {
            EXPECT_STREQ(error.what(), "Reset value must be 1\u2013127.");
        }
    }
}
