#include "net/form_encoding.hpp"

namespace vorlane::net {

namespace {

bool is_kept_as_is(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '*'
        || byte == '-' || byte == '.' || byte == '_';
}

void append_encoded(std::string& out, const std::string& text)
{
    constexpr char hex[] = "0123456789ABCDEF";
    for (unsigned char byte : text) {
        if (is_kept_as_is(byte)) {
            out += char(byte);
        } else if (byte == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
}

}

std::string form_encode(const std::vector<FormField>& fields)
{
    std::string body;
    for (auto const& [name, value] : fields) {
        if (!body.empty())
            body += '&';
        append_encoded(body, name);
        body += '=';
        append_encoded(body, value);
    }
    return body;
}

}
