#pragma once

// Pieces of compact JSON text written straight into a string, for results
// large enough that building a Json tree first would cost more than the
// work (WritesJsonText in command.hpp). Each writes exactly what Json::dump()
// writes for the same value.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorlane {

// A JSON string of text that is valid UTF-8 already: only quotes,
// backslashes and control characters are escaped.
inline void append_json_string(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t start = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        auto byte = static_cast<unsigned char>(text[index]);
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        out.append(text, start, index - start);
        start = index + 1;
        switch (byte) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            out.append("\\u00");
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0xF]);
        }
    }
    out.append(text, start);
    out.push_back('"');
}

template <typename Integer>
void append_json_integer(std::string& out, Integer value)
{
    char digits[24];
    auto written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, written.ptr);
}

}
