/*
 * Turns an nlohmann::json value into text by a recursive walk that appends to one string, so
 * layout, key spacing, slash escaping and the handling of ill-formed UTF-8 are decided here rather
 * than by nlohmann's own dump. writeJSON builds a Writer with the options, writes the value at
 * level zero and takes the text; take moves the string out, so a Writer yields its text once. The
 * pretty layout indents two spaces per level and puts " : " between key and value, and the compact
 * layout adds no spaces or line breaks. Binary, discarded and non-finite values throw
 * ZI3EncodingError.
 */
#include "JSON/JSONWriting.h"

#include <cmath>
#include <utf8proc.h>

namespace zi3 {
namespace {

class Writer {
public:
    explicit Writer(JSONWritingOptions options) : m_options(options) {}

    // Dispatches on the JSON type. Arrays and objects recurse back through this method with the
    // level that sets their indentation.
    void write(const nlohmann::json& value, std::size_t level) {
        switch (value.type()) {
        case nlohmann::json::value_t::null:
            m_text += "null";
            break;
        case nlohmann::json::value_t::boolean:
            m_text += value.get<bool>() ? "true" : "false";
            break;
        case nlohmann::json::value_t::number_integer:
            m_text += std::to_string(value.get<std::int64_t>());
            break;
        // Unsigned numbers get their own case, so values above the int64 range print exactly.
        case nlohmann::json::value_t::number_unsigned:
            m_text += std::to_string(value.get<std::uint64_t>());
            break;
        case nlohmann::json::value_t::number_float:
            writeDouble(value.get<double>());
            break;
        case nlohmann::json::value_t::string:
            writeString(value.get_ref<const std::string&>());
            break;
        case nlohmann::json::value_t::array:
            writeArray(value, level);
            break;
        case nlohmann::json::value_t::object:
            writeObject(value, level);
            break;
        case nlohmann::json::value_t::binary:
        case nlohmann::json::value_t::discarded:
            throw ZI3EncodingError("Unable to encode a value that JSON cannot carry.");
        }
    }

    std::string take() { return std::move(m_text); }

private:
    bool pretty() const noexcept { return m_options.layout == JSONLayout::prettyPrinted; }

    // Only in pretty layout, starts a new line indented two spaces per level; level 3 gets six
    // spaces.
    void newLine(std::size_t level) {
        if (pretty()) {
            m_text.push_back('\n');
            m_text.append(level * 2, ' ');
        }
    }

    // NaN and infinities have no JSON text. The error message shows the value as std::to_string
    // prints it.
    void writeDouble(double number) {
        if (!std::isfinite(number)) {
            throw ZI3EncodingError("Unable to encode the non-finite number " + std::to_string(number) +
                                   " in JSON.");
        }
        // nlohmann writes the shortest text that reads back as the same double.
        m_text += nlohmann::json(number).dump();
    }

    void writeArray(const nlohmann::json& array, std::size_t level) {
        // Without this return, an empty container in pretty layout would get a line break between
        // its brackets.
        if (array.empty()) {
            m_text += "[]";
            return;
        }
        m_text.push_back('[');
        bool first = true;
        for (const nlohmann::json& element : array) {
            if (!first) {
                m_text.push_back(',');
            }
            first = false;
            // Each element goes on its own line one level deeper, and the closing bracket comes
            // back to the container's level: [1,2] at level 0 becomes "[\n  1,\n  2\n]".
            newLine(level + 1);
            write(element, level + 1);
        }
        newLine(level);
        m_text.push_back(']');
    }

    void writeObject(const nlohmann::json& object, std::size_t level) {
        if (object.empty()) {
            m_text += "{}";
            return;
        }
        m_text.push_back('{');
        bool first = true;
        // The object's map iterates in ascending byte order of its keys.
        for (const auto& item : object.items()) {
            if (!first) {
                m_text.push_back(',');
            }
            first = false;
            newLine(level + 1);
            writeString(item.key());
            m_text += pretty() ? " : " : ":";
            write(item.value(), level + 1);
        }
        newLine(level);
        m_text.push_back('}');
    }

    void writeString(const std::string& text) {
        static constexpr char hexDigits[] = "0123456789abcdef";
        m_text.push_back('"');
        std::size_t offset = 0;
        while (offset < text.size()) {
            const auto byte = static_cast<unsigned char>(text[offset]);
            // A byte of 0x80 or more starts a multibyte sequence. utf8proc_iterate gives its
            // length, or a value of zero or less when the sequence is ill-formed.
            if (byte >= 0x80) {
                utf8proc_int32_t codePoint = -1;
                const utf8proc_ssize_t length =
                    utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + offset),
                                     static_cast<utf8proc_ssize_t>(text.size() - offset), &codePoint);
                if (length <= 0) {
                    m_text += "\xEF\xBF\xBD"; // U+FFFD for the ill-formed byte
                    // Only one byte is skipped, so the next byte is judged afresh: a lone 0xC3
                    // followed by 'A' gives U+FFFD then A.
                    ++offset;
                } else {
                    m_text.append(text, offset, static_cast<std::size_t>(length));
                    offset += static_cast<std::size_t>(length);
                }
                continue;
            }
            switch (byte) {
            case '"':
                m_text += "\\\"";
                break;
            case '\\':
                m_text += "\\\\";
                break;
            case '/':
                m_text += m_options.slashes == SlashEscaping::escaped ? "\\/" : "/";
                break;
            case '\b':
                m_text += "\\b";
                break;
            case '\f':
                m_text += "\\f";
                break;
            case '\n':
                m_text += "\\n";
                break;
            case '\r':
                m_text += "\\r";
                break;
            case '\t':
                m_text += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    m_text += "\\u00";
                    m_text.push_back(hexDigits[byte >> 4]);
                    m_text.push_back(hexDigits[byte & 0x0F]);
                } else {
                    m_text.push_back(static_cast<char>(byte));
                }
            }
            ++offset;
        }
        m_text.push_back('"');
    }

    JSONWritingOptions m_options;
    std::string m_text;
};

} // namespace

std::string writeJSON(const nlohmann::json& value, JSONWritingOptions options) {
    Writer writer(options);
    writer.write(value, 0);
    return writer.take();
}

} // namespace zi3
