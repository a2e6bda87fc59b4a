#include "local_server/console.hpp"
#include "errors.hpp"
#include "local_server/runtime.hpp"
#include "platform/file_streams.hpp"
#include "platform/filesystem.hpp"
#include "projects/project_layout.hpp"
#include "projects/project_store.hpp"
#include "text/unicode.hpp"

namespace vorlane::local_server {

namespace fs = std::filesystem;

namespace {

// Bytes at the end that begin a UTF-8 character without finishing it.
std::size_t unfinished_character_length(std::string_view bytes)
{
    std::size_t continuation = 0;
    while (continuation < 3 && continuation < bytes.size()
        && (static_cast<unsigned char>(bytes[bytes.size() - 1 - continuation]) & 0xC0) == 0x80)
        ++continuation;
    if (continuation == bytes.size())
        return 0;
    auto lead = static_cast<unsigned char>(bytes[bytes.size() - 1 - continuation]);
    std::size_t needed = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead < 0xF0 ? 3
        : lead >= 0xC2 && lead < 0xE0                                                   ? 2
                                                                                        : 1;
    return needed > continuation + 1 ? continuation + 1 : 0;
}

}

ConsoleChunk read_console_chunk(const fs::path& log_path, std::int64_t offset)
{
    ConsoleChunk chunk;
    std::uint64_t from = offset > 0 ? std::uint64_t(offset) : 0;
    auto range = platform::read_file_range(log_path, from, console_chunk_limit);
    if (!range)
        return chunk;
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
    chunk.nextOffset = from + bytes.size();
    return chunk;
}

std::expected<ConsoleChunk, std::string> read_local_server_console(const std::string& id, std::int64_t offset)
{
    auto project = TRY(projects::find_project(id));
    return read_console_chunk(platform::text_to_path(project.rootPath) / projects::server_folder / server_log_name, offset);
}

}
