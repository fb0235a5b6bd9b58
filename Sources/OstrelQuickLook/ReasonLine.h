#pragma once

#include <string>
#include <string_view>

namespace quicklook {

// The text as one line that a terminal shows as it is, whatever a file name or a file's content put
// into it: every control character becomes an escape (\t, \n and \r; \xNN for the other C0 controls
// and DEL; \uNNNN for the C1 controls U+0080 to U+009F), every byte that is not part of well-formed
// UTF-8 becomes \xNN, and a backslash becomes \\, so that each escape reads back unambiguously.
// Everything else stays as it is.
std::string reasonLine(std::string_view text);

} // namespace quicklook
