#pragma once

#include <string>

// Which of the process's two text streams a line belongs on: status lines (banner, ready line, MIDI
// and lamp log) on standard output, diagnostics on standard error.
enum class OutputStream { standardOutput, standardError };

// Where the running service's lines go. A line is given without its line feed; the sink ends it.
// Writing a line never throws and never waits for whoever reads the stream, since the bridge writes
// its MIDI log while it holds the lock that every foot press needs.
class LineSink {
public:
    virtual ~LineSink() = default;
    virtual void writeLine(OutputStream stream, std::string line) noexcept = 0;
};
