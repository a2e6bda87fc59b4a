// The Serveur local page follows the server's log through read_console_chunk,
// a bounded window at a time, from where it last stopped. Whatever the server
// printed, the console shows UTF-8 only, moves forward, never cuts a
// character in two and, on a log that is UTF-8, shows exactly the log.
//
// The first two input bytes repeat the rest so that a short input may span
// several windows: a first byte under 0xF0 gives up to 16 copies (a short
// log, quick to write), one from 0xF0 on the second byte times 512, the log
// kept under three windows. The next two choose an offset read from afar.

#include "local_server/console.hpp"
#include "text/unicode.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace {

const std::filesystem::path& log_path()
{
    static const std::filesystem::path path = [] {
        auto chosen = std::filesystem::temp_directory_path()
            / ("vorlane-console-fuzz-" + std::to_string(std::random_device {}()) + ".log");
        std::atexit([] { std::filesystem::remove(log_path()); });
        return chosen;
    }();
    return path;
}

void write_log(const std::string& content)
{
    std::ofstream file(log_path(), std::ios::binary | std::ios::trunc);
    file.write(content.data(), std::streamsize(content.size()));
    if (!file.flush())
        std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vorlane::local_server;
    using vorlane::text::is_valid_utf8;
    if (size < 4)
        return 0;
    std::size_t repeats = (data[0] < 0xF0 ? std::size_t(data[0] % 16) : std::size_t(data[1]) << 9) + 1;
    std::int64_t far_offset = std::int64_t(data[2] | data[3] << 8) * 4 - 1000;
    std::string_view piece(reinterpret_cast<const char*>(data) + 4, size - 4);
    std::string content;
    for (std::size_t i = 0; i < repeats && content.size() < 3 * console_chunk_limit; ++i)
        content += piece;
    write_log(content);

    // Followed from the start, as the page does.
    std::string shown;
    std::uint64_t offset = 0;
    for (;;) {
        auto chunk = read_console_chunk(log_path(), std::int64_t(offset));
        if (chunk.restarted || !is_valid_utf8(chunk.text) || chunk.nextOffset < offset || chunk.nextOffset > content.size())
            std::abort();
        if (chunk.nextOffset - offset > console_chunk_limit)
            std::abort();
        shown += chunk.text;
        if (chunk.nextOffset == offset)
            break;
        offset = chunk.nextOffset;
    }
    // Only a character the server has not finished writing is held back.
    if (content.size() - offset > 3)
        std::abort();
    if (is_valid_utf8(content) && (offset != content.size() || shown != content))
        std::abort();

    // From an offset that may lie before the start or past the end.
    auto chunk = read_console_chunk(log_path(), far_offset);
    bool past_end = far_offset > 0 && std::uint64_t(far_offset) > content.size();
    if (chunk.restarted != past_end || !is_valid_utf8(chunk.text))
        std::abort();
    if (past_end || far_offset <= 0) {
        auto first = read_console_chunk(log_path(), 0);
        if (chunk.text != first.text || chunk.nextOffset != first.nextOffset)
            std::abort();
    }
    return 0;
}
