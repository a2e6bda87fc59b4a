/*
 * Reads progress and console text from the logs of a project's local server. A backward line scan
 * over the last 256 KiB of the install log finds the newest SteamCMD "Update state" line, which
 * parse_progress splits with LineReader. The console reader returns up to 64 KiB from a
 * caller-kept offset. It holds back a trailing partial UTF-8 character so the next call starts on
 * a character boundary. A missing or unreadable log gives an empty result rather than an error.
 */
#include "deploy/install_progress.hpp"
#include "deploy/local_server_installer.hpp"
#include "deploy/local_server_runtime.hpp"
#include "errors.hpp"
#include "platform/file_streams.hpp"
#include "platform/filesystem.hpp"
#include "projects/project_store.hpp"
#include "text/unicode.hpp"

#include <charconv>

namespace vorlane::deploy {

namespace fs = std::filesystem;

namespace {

// SteamCMD prints a progress line every second or so while it works; this
// much of the log's end always holds the newest one.
constexpr std::size_t progress_window = std::size_t(256) << 10;

// A cursor over one line. Each method consumes input only when it succeeds; on failure the
// remaining text is left as it was.
class LineReader {
public:
    explicit LineReader(std::string_view line)
        : m_rest(line)
    {
    }
    bool literal(std::string_view expected)
    {
        if (!m_rest.starts_with(expected))
            return false;
        m_rest.remove_prefix(expected.size());
        return true;
    }
    // Returns the text before the delimiter but leaves the delimiter unconsumed, so a literal()
    // call must follow to step over it.
    std::optional<std::string_view> until(std::string_view delimiter)
    {
        auto end = m_rest.find(delimiter);
        if (end == std::string_view::npos)
            return std::nullopt;
        auto taken = m_rest.substr(0, end);
        m_rest.remove_prefix(end);
        return taken;
    }
    // Floating-point values use the given format; integers are read in base 10. Out-of-range
    // numbers and empty matches give nullopt.
    template <typename Number>
    std::optional<Number> number(std::chars_format format = std::chars_format::general)
    {
        Number value {};
        std::from_chars_result result;
        if constexpr (std::is_floating_point_v<Number>)
            result = std::from_chars(m_rest.data(), m_rest.data() + m_rest.size(), value, format);
        else
            result = std::from_chars(m_rest.data(), m_rest.data() + m_rest.size(), value);
        if (result.ec != std::errc {} || result.ptr == m_rest.data())
            return std::nullopt;
        m_rest.remove_prefix(std::size_t(result.ptr - m_rest.data()));
        return value;
    }
    // Consumes the whole run of hex digits. It is false only when there is none, as in "0x)".
    bool hexadecimal_digits()
    {
        std::size_t count = 0;
        while (count < m_rest.size() && std::isxdigit(static_cast<unsigned char>(m_rest[count])))
            ++count;
        m_rest.remove_prefix(count);
        return count > 0;
    }

private:
    std::string_view m_rest;
};

// The marker may stand anywhere in the line, and text after the closing ")" is ignored. For
// "Update state (0x61) downloading, progress: 45.67 (1234567890 / 2700000000)" it gives phase
// "downloading", 45.67, 1234567890 and 2700000000. The fixed format rejects an exponent, and an
// empty phase is refused.
std::optional<InstallProgress> parse_progress(std::string_view line)
{
    constexpr std::string_view marker = "Update state (0x";
    auto start = line.find(marker);
    if (start == std::string_view::npos)
        return std::nullopt;
    LineReader reader(line.substr(start + marker.size()));
    if (!reader.hexadecimal_digits() || !reader.literal(") "))
        return std::nullopt;
    auto phase = reader.until(", progress: ");
    if (!phase || phase->empty() || !reader.literal(", progress: "))
        return std::nullopt;
    auto percent = reader.number<double>(std::chars_format::fixed);
    if (!percent || !reader.literal(" ("))
        return std::nullopt;
    auto done = reader.number<std::uint64_t>();
    if (!done || !reader.literal(" / "))
        return std::nullopt;
    auto total = reader.number<std::uint64_t>();
    if (!total || !reader.literal(")"))
        return std::nullopt;
    return InstallProgress { text::lossy_utf8(*phase), *percent, *done, *total };
}

// Bytes at the end that begin a UTF-8 character without finishing it.
std::size_t unfinished_character_length(std::string_view bytes)
{
    // Counts at most three trailing continuation bytes (10xxxxxx), the most a four-byte character
    // can have after its lead byte.
    std::size_t continuation = 0;
    while (continuation < 3 && continuation < bytes.size()
        && (static_cast<unsigned char>(bytes[bytes.size() - 1 - continuation]) & 0xC0) == 0x80)
        ++continuation;
    // The bytes are only continuation bytes, with no lead byte in view, so nothing is held back.
    if (continuation == bytes.size())
        return 0;
    auto lead = static_cast<unsigned char>(bytes[bytes.size() - 1 - continuation]);
    std::size_t needed = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 1;
    // A lead byte needing more bytes than are present holds back itself and its continuations.
    // "…E2 82" gives continuation 1, needed 3, so it returns 2. "…E2 82 AC" is complete and
    // returns 0.
    return needed > continuation + 1 ? continuation + 1 : 0;
}

}

// The keys use the camelCase names the interface reads.
void to_json(Json& json, const InstallProgress& progress)
{
    json = Json::object();
    json["phase"] = progress.phase;
    json["percent"] = progress.percent;
    json["doneBytes"] = progress.doneBytes;
    json["totalBytes"] = progress.totalBytes;
}

void to_json(Json& json, const ConsoleChunk& chunk)
{
    json = Json::object();
    json["text"] = chunk.text;
    json["nextOffset"] = chunk.nextOffset;
    json["restarted"] = chunk.restarted;
}

std::optional<InstallProgress> newest_install_progress(std::string_view log_text)
{
    // SteamCMD ends some lines with a carriage return only.
    std::size_t end = log_text.size();
    // Walks backward one line at a time. The first line that parses, counted from the end, wins. A
    // trailing line end yields an empty last line, which simply fails to parse.
    while (end > 0) {
        // Either "\r" or "\n" ends a line. A "\r\n" pair only produces an empty line between them.
        auto start = log_text.find_last_of("\r\n", end - 1);
        std::size_t line_start = start == std::string_view::npos ? 0 : start + 1;
        if (auto progress = parse_progress(log_text.substr(line_start, end - line_start)))
            return progress;
        if (start == std::string_view::npos)
            break;
        end = start;
    }
    return std::nullopt;
}

ConsoleChunk read_console_chunk(const fs::path& log_path, std::int64_t offset)
{
    ConsoleChunk chunk;
    // A negative offset reads from the start.
    std::uint64_t from = offset > 0 ? std::uint64_t(offset) : 0;
    auto range = platform::read_file_range(log_path, from, console_chunk_limit);
    // A missing or unreadable log gives an empty chunk with nextOffset 0.
    if (!range)
        return chunk;
    // An offset past the current size means the file shrank since the last call.
    if (from > range->file_size) {
        // A new start emptied the log: the console begins again.
        chunk.restarted = true;
        from = 0;
        range = platform::read_file_range(log_path, 0, console_chunk_limit);
        if (!range)
            return chunk;
    }
    std::string_view bytes = range->bytes;
    bytes.remove_suffix(unfinished_character_length(bytes));
    chunk.text = text::lossy_utf8(bytes);
    // Only the kept bytes advance the offset. From offset 100, a 65536-byte read ending in two
    // bytes of a three-byte character gives nextOffset 65634, and that character is read again
    // next time.
    chunk.nextOffset = from + bytes.size();
    return chunk;
}

std::expected<std::optional<InstallProgress>, std::string> local_server_install_progress(const std::string& id)
{
    auto project = TRY(find_project(id));
    fs::path log_path = fs::path(project.rootPath) / server_layout::install_log;
    auto size = platform::file_size(log_path);
    // No install log yet is no progress, not an error.
    if (!size)
        return std::nullopt;
    // Only the log's tail is read. A 1 MiB log is read from 768 KiB on, and a log under 256 KiB is
    // read from its start.
    std::uint64_t offset = *size > progress_window ? *size - progress_window : 0;
    auto range = platform::read_file_range(log_path, offset, progress_window);
    if (!range)
        return std::nullopt;
    // A window start inside a line leaves a partial first line, which fails to parse unless it
    // still holds a whole progress record.
    return newest_install_progress(range->bytes);
}

std::expected<ConsoleChunk, std::string> read_local_server_console(const std::string& id, std::int64_t offset)
{
    auto project = TRY(find_project(id));
    return read_console_chunk(fs::path(project.rootPath) / server_layout::server_folder / server_log_name, offset);
}

}
