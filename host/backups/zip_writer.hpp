#pragma once

// Writing a standard ZIP archive (Deflate or stored entries, UTF-8 names, no
// ZIP64) as a stream of bytes: local entries in the order given, then the
// central directory. Entries are compressed apart from the writing, so that
// several can be compressed at once while the archive is written in order;
// a file too large to hold is compressed piece by piece as it is written, its
// sizes and checksum following it in a data descriptor.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::backups {

struct CompressedEntry {
    std::string name;
    std::string data; // Deflate stream or the stored bytes
    bool deflated = false;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
};

// One Deflate stream reused from entry to entry: starting a fresh stream for
// each small file costs more than compressing it.
class EntryCompressor {
public:
    explicit EntryCompressor(int level);
    ~EntryCompressor();
    EntryCompressor(const EntryCompressor&) = delete;
    EntryCompressor& operator=(const EntryCompressor&) = delete;

    // Deflated, or stored when Deflate does not make it smaller; the entry's
    // data reuses the memory of `buffer`.
    std::expected<CompressedEntry, std::string> compress(std::string name, std::string_view content, std::int64_t modified_seconds,
        std::string buffer = {});

private:
    struct Stream;
    std::unique_ptr<Stream> m_stream;
};

class ZipWriter {
public:
    using Sink = std::function<std::expected<void, std::string>(std::string_view bytes)>;
    explicit ZipWriter(Sink sink);

    std::expected<void, std::string> add(const CompressedEntry& entry);

    // Reads into the buffer it is given, as far as the content goes; 0 at its end.
    using Read = std::function<std::expected<std::size_t, std::string>(std::span<char> buffer)>;
    // Deflates the content read piece by piece (pieces of `piece_size`
    // bytes) straight into the archive: the memory it takes does not grow
    // with the content.
    std::expected<void, std::string> add_streamed(std::string name, std::int64_t modified_seconds, int level, const Read& read,
        std::size_t piece_size = default_piece_size);

    static constexpr std::size_t default_piece_size = std::size_t(1) << 20;
    // The most entries an archive without ZIP64 holds.
    static constexpr std::size_t entry_limit = 0xFFFF;
    // Writes the central directory and its end record, which carries
    // `comment` (at most 65,535 bytes, cut at a character boundary).
    std::expected<void, std::string> finish(std::string_view comment = {});

private:
    struct Written {
        std::string name;
        bool deflated;
        bool described; // sizes and checksum in a data descriptor
        std::uint32_t crc;
        std::uint32_t compressed_size;
        std::uint32_t size;
        std::uint16_t dos_time;
        std::uint16_t dos_date;
        std::uint32_t offset;
    };
    std::expected<void, std::string> emit(std::string_view bytes);

    Sink m_sink;
    std::uint64_t m_offset = 0;
    std::vector<Written> m_entries;
};

// "Sauvegarde impossible : …" for an archive that needs ZIP64.
std::string zip_size_limit_text();

}
