#include "lua_doctor/lua_scan.hpp"
#include "errors.hpp"
#include "platform/filesystem.hpp"
#include "platform/tree.hpp"
#include "text/unicode.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>

#include <unicode/utf8.h>

namespace vorlane::lua_doctor {

namespace {

// Lua sources are almost all ASCII: eight bytes are checked at a time and
// only the rare multi-byte sequences go through the full decoder.
bool is_utf8_text(std::string_view bytes)
{
    constexpr std::uint64_t high_bits = 0x8080808080808080u;
    std::size_t const size = bytes.size();
    std::size_t offset = 0;
    while (offset < size) {
        for (std::uint64_t word; offset + sizeof word <= size; offset += sizeof word) {
            std::memcpy(&word, bytes.data() + offset, sizeof word);
            if (word & high_bits)
                break;
        }
        while (offset < size && static_cast<unsigned char>(bytes[offset]) < 0x80)
            ++offset;
        if (offset == size)
            return true;
        // A sequence is at most four bytes: the decoder never sees more, so its
        // 32-bit offsets are safe whatever the size of the file.
        auto const* sequence = reinterpret_cast<const std::uint8_t*>(bytes.data() + offset);
        std::int32_t length = std::int32_t(std::min<std::size_t>(size - offset, 4));
        std::int32_t decoded = 0;
        UChar32 code_point;
        U8_NEXT(sequence, decoded, length, code_point);
        if (code_point < 0)
            return false;
        offset += std::size_t(decoded);
    }
    return true;
}

// The whole file, or nothing when it cannot be read or does not fit in memory:
// such a file is passed over like an unreadable one.
std::optional<std::string> read_whole(const platform::WalkEntry& entry)
{
    try {
        auto bytes = entry.read();
        if (!bytes)
            return std::nullopt;
        return std::move(*bytes);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

// Labels always use "/", even for a name that holds a backslash, so that the
// local and the remote scans read alike.
std::string label_of(std::string_view relative_path)
{
    std::string label = platform::path_to_text(platform::text_to_path(relative_path));
    std::ranges::replace(label, '\\', '/');
    return label;
}

}

bool is_lua_file_name(std::string_view name)
{
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    return text::equal_ignoring_ascii_case(name.substr(dot + 1), "lua");
}

void count_findings(ScanResult& result)
{
    result.errors = std::uint64_t(std::ranges::count(result.issues, std::string_view("ERROR"), &LuaIssue::severity));
    result.warnings = std::uint64_t(std::ranges::count(result.issues, std::string_view("WARNING"), &LuaIssue::severity));
}

std::expected<ScanResult, std::string> scan_lua_directory(const std::string& path)
{
    if (!platform::is_directory(path))
        return fail("Le dossier sélectionné est introuvable.");
    ScanResult result;
    auto walked = platform::walk_tree(path, 0, [&result](const platform::WalkEntry& entry) {
        if (entry.kind != platform::WalkEntryKind::RegularFile || !is_lua_file_name(entry.name))
            return platform::WalkDecision::Continue;
        ++result.files;
        auto text = read_whole(entry);
        if (text && is_utf8_text(*text))
            analyze_lua_text(label_of(entry.relative_path), *text, result.issues);
        return platform::WalkDecision::Continue;
    });
    // A scan that could not reach every folder says so instead of reporting
    // a clean result over the files it missed.
    if (!walked)
        return fail("Lecture du dossier impossible : " + walked.error());
    count_findings(result);
    return result;
}

}
