#pragma once

#include <cstddef>

// The name of a thread as the kernel keeps it: 1 to 15 bytes (16 with the terminating zero).
// pthread_setname_np refuses a longer name, and the thread then keeps its creator's, so a name
// that does not fit stops the build instead.
class ThreadName final {
public:
    static constexpr std::size_t maximumLength = 15;

    explicit consteval ThreadName(const char* text) : m_text(text) {
        std::size_t length = 0;
        while (text[length] != '\0') {
            ++length;
        }
        if (length == 0 || length > maximumLength) {
            // Not a constant expression, so a call with such a name does not compile.
            throw "a thread name holds 1 to 15 bytes";
        }
    }

    const char* text() const noexcept { return m_text; }

private:
    const char* m_text;
};
