#include "projects/project_layout.hpp"
#include "local_server/install_progress.hpp"
#include "local_server/installer.hpp"
#include "local_server/runtime.hpp"
#include "errors.hpp"
#include "platform/file_streams.hpp"
#include "platform/filesystem.hpp"
#include "projects/project_store.hpp"
#include "text/unicode.hpp"

#include <charconv>
#include <cmath>

namespace vorlane::local_server {

namespace fs = std::filesystem;

namespace {

// SteamCMD prints a progress line every second or so while it works; this
// much of the log's end always holds the newest one.
constexpr std::size_t progress_window = std::size_t(256) << 10;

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
    std::optional<std::string_view> until(std::string_view delimiter)
    {
        auto end = m_rest.find(delimiter);
        if (end == std::string_view::npos)
            return std::nullopt;
        auto taken = m_rest.substr(0, end);
        m_rest.remove_prefix(end);
        return taken;
    }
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
    std::optional<double> finite_percent;
    if (std::isfinite(*percent))
        finite_percent = *percent;
    return InstallProgress { text::lossy_utf8(*phase), finite_percent, *done, *total };
}

}

std::optional<InstallProgress> newest_install_progress(std::string_view log_text)
{
    // SteamCMD ends some lines with a carriage return only.
    std::size_t end = log_text.size();
    while (end > 0) {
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

std::expected<std::optional<InstallProgress>, std::string> local_server_install_progress(const std::string& id)
{
    auto project = TRY(projects::find_project(id));
    fs::path log_path = platform::text_to_path(project.rootPath) / projects::steamcmd_log_file;
    auto range = platform::read_file_end(log_path, progress_window);
    if (!range)
        return std::nullopt;
    return newest_install_progress(range->bytes);
}

}
