/*
 * Builds a complete format-0 Standard MIDI File in memory with one track holding three events: a
 * track-name meta event, one control change that carries the reset value, and an end-of-track meta
 * event one quarter note later. The track bytes are assembled first because the MTrk chunk header
 * needs their length. The MThd header and the track chunk are then appended around them.
 */
#include "MIDI/ZI3ResetMIDIFile.h"

#include "Preset/ZI3PresetError.h"

#include <string>

namespace {

// The division field of the header, written below as the two bytes 0x01 0xE0.
constexpr std::uint16_t ticksPerQuarterNote = 480;
constexpr std::uint8_t resetStatus = 0xBF; // control change on channel 16
constexpr std::uint8_t resetController = 111;

// Writes the most significant byte first, as MIDI chunk lengths require; 6 becomes 00 00 00 06.
void appendBigEndian32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void appendText(std::vector<std::uint8_t>& bytes, const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

} // namespace

std::vector<std::uint8_t> ZI3ResetMIDIFile::make(std::int64_t value) {
    // Checked before anything is built, because a data byte above 127 would read as a status byte.
    if (value < 1 || value > 127) {
        throw ZI3PresetError("Reset value must be 1–127.");
    }
    const std::string trackName = value == 127 ? std::string("Tambrook Reset Toggles")
                                               : "Tambrook Reset Preset " + std::to_string(value);

    // Delta 0, meta type 03 (track name), then a single length byte, which is valid only while the
    // name is under 128 bytes; the longer form, with a three-digit value, is 25 bytes.
    std::vector<std::uint8_t> track{0x00, 0xFF, 0x03, static_cast<std::uint8_t>(trackName.size())};
    appendText(track, trackName);
    track.insert(track.end(), {0x00, resetStatus, resetController, static_cast<std::uint8_t>(value)});
    // The end of the track comes one quarter note after the message; 480 ticks as a variable-length
    // quantity is 83 60.
    track.insert(track.end(), {0x83, 0x60});
    // An end-of-track meta event of length zero, which must be the track's last event.
    track.insert(track.end(), {0xFF, 0x2F, 0x00});

    std::vector<std::uint8_t> file;
    appendText(file, "MThd");
    appendBigEndian32(file, 6);
    file.insert(file.end(), {0x00, 0x00, 0x00, 0x01, static_cast<std::uint8_t>(ticksPerQuarterNote >> 8),
                             static_cast<std::uint8_t>(ticksPerQuarterNote & 0xFF)});
    appendText(file, "MTrk");
    // The length counts only the track's events, not the 8-byte chunk header in front of them.
    appendBigEndian32(file, static_cast<std::uint32_t>(track.size()));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}
