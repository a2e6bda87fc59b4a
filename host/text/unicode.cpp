#include "text/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <memory>

namespace vorlane::text {

namespace {

const uint8_t* bytes_of(std::string_view text)
{
    return reinterpret_cast<const uint8_t*>(text.data());
}

}

std::string_view trim_whitespace(std::string_view text)
{
    int32_t length = int32_t(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 code_point;
        U8_NEXT(bytes_of(text), next, length, code_point);
        if (code_point < 0 || !u_isUWhiteSpace(code_point))
            break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 code_point;
        U8_PREV(bytes_of(text), start, previous, code_point);
        if (code_point < 0 || !u_isUWhiteSpace(code_point))
            break;
        end = previous;
    }
    return text.substr(std::size_t(start), std::size_t(end - start));
}

std::size_t code_point_count(std::string_view text)
{
    int32_t length = int32_t(text.size());
    int32_t offset = 0;
    std::size_t count = 0;
    while (offset < length) {
        UChar32 code_point;
        U8_NEXT(bytes_of(text), offset, length, code_point);
        ++count;
    }
    return count;
}

bool is_valid_utf8(std::string_view bytes)
{
    int32_t length = int32_t(bytes.size());
    int32_t offset = 0;
    while (offset < length) {
        UChar32 code_point;
        U8_NEXT(bytes_of(bytes), offset, length, code_point);
        if (code_point < 0)
            return false;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes)
{
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    std::string text;
    text.reserve(bytes.size());
    int32_t length = int32_t(bytes.size());
    int32_t offset = 0;
    while (offset < length) {
        int32_t start = offset;
        UChar32 code_point;
        U8_NEXT(bytes_of(bytes), offset, length, code_point);
        if (code_point < 0)
            text += "\xEF\xBF\xBD";
        else
            text.append(bytes, std::size_t(start), std::size_t(offset - start));
    }
    return text;
}

bool equal_ignoring_ascii_case(std::string_view left, std::string_view right)
{
    if (left.size() != right.size())
        return false;
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (fold(left[i]) != fold(right[i]))
            return false;
    }
    return true;
}

std::string to_lower(std::string_view text)
{
    if (text.empty())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
    if (U_FAILURE(status))
        return std::string(text);
    // Lower-casing can grow a text; the first call tells by how much.
    std::string lowered(text.size(), '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        int32_t length = ucasemap_utf8ToLower(map.get(), lowered.data(), int32_t(lowered.size()), text.data(), int32_t(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            lowered.assign(std::size_t(length), '\0');
            continue;
        }
        if (U_FAILURE(status))
            return std::string(text);
        lowered.resize(std::size_t(length));
        return lowered;
    }
    return std::string(text);
}

std::string_view first_code_points(std::string_view text, std::size_t count)
{
    int32_t length = int32_t(text.size());
    int32_t offset = 0;
    for (std::size_t taken = 0; taken < count && offset < length; ++taken) {
        UChar32 code_point;
        U8_NEXT(bytes_of(text), offset, length, code_point);
    }
    return text.substr(0, std::size_t(offset));
}

}
