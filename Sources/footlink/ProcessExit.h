#pragma once

namespace zi3 {

// Ends the process with the status after flushing standard output and standard error. It skips
// static destructors and atexit handlers on purpose: threads of the service (socket handlers,
// USB completions, a signal handler) may still run, and must never meet a destroyed global.
[[noreturn]] void endProcess(int status) noexcept;

} // namespace zi3
