/*
 * Builds ZIP bytes by hand and passes them to a sink, using zlib for checksums and raw Deflate.
 * EntryCompressor turns a file held in memory into a CompressedEntry, which ZipWriter::add later
 * frames with a local header. add_streamed instead reads, deflates and emits a file piece by
 * piece, with a data descriptor after it. Every byte goes through emit, which keeps m_offset at
 * the position of the next byte. Each entry's offset and sizes are kept in m_entries, which finish
 * turns into the central directory and end record, so finish comes after the last entry.
 */
#include "backups/zip_writer.hpp"
#include "errors.hpp"
#include "platform/system.hpp"

#include <limits>
#include <zlib.h>

namespace vorlane::backups {

namespace {

constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::uint32_t central_header_signature = 0x02014b50;
constexpr std::uint32_t end_of_directory_signature = 0x06054b50;
constexpr std::size_t max_comment_size = 0xFFFF;
constexpr std::uint16_t utf8_names_flag = 1 << 11;
constexpr std::uint16_t data_descriptor_flag = 1 << 3;
constexpr std::uint32_t data_descriptor_signature = 0x08074b50;
constexpr std::uint16_t method_stored = 0;
constexpr std::uint16_t method_deflated = 8;
// Made by Unix, format 3.0; Deflate needs a reader of format 2.0.
constexpr std::uint16_t version_made_by = (3 << 8) | 30;
constexpr std::uint16_t version_needed_deflated = 20;
constexpr std::uint16_t version_needed_stored = 10;
// The Unix mode of a regular file goes in the upper 16 bits of the external attributes.
constexpr std::uint32_t regular_file_attributes = std::uint32_t(0100644) << 16;
// Sizes and offsets are kept strictly below this value, and the entry count at or below the next
// one, since the fields holding them are 32 and 16 bits wide.
constexpr std::uint64_t zip32_limit = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t zip32_entry_limit = std::numeric_limits<std::uint16_t>::max();

// Little-endian, as every ZIP field is: 0x1234 becomes the byte 0x34, then 0x12.
void put16(std::string& out, std::uint16_t value)
{
    out += char(value & 0xFF);
    out += char(value >> 8);
}

void put32(std::string& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += char((value >> shift) & 0xFF);
}

// Only a name holding a byte of 0x80 or above gets the UTF-8 flag.
bool is_ascii(std::string_view text)
{
    for (unsigned char c : text) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

// MS-DOS date and time in local time, as zip and unzip read them; a time
// before 1980 is 1980-01-01.
std::pair<std::uint16_t, std::uint16_t> dos_date_time(std::int64_t seconds)
{
    // A local time of 14:37:59 gives (14 << 11) | (37 << 5) | 29, the seconds halved so that an
    // odd second is lost, and the year is stored as its distance from 1980. A failed conversion
    // gives time 0 and date (0 << 9) | (1 << 5) | 1.
    auto local = platform::local_time(seconds);
    if (!local || local->year < 1980)
        return { 0, (0 << 9) | (1 << 5) | 1 };
    std::uint16_t dos_time = std::uint16_t((local->hour << 11) | (local->minute << 5) | (local->second / 2));
    std::uint16_t dos_date = std::uint16_t(((local->year - 1980) << 9) | (local->month << 5) | local->day);
    return { dos_time, dos_date };
}

}

std::string zip_size_limit_text()
{
    return "Sauvegarde impossible : le projet dépasse ce qu’une archive ZIP sans ZIP64 peut contenir (4 Gio, 65 535 fichiers).";
}

struct EntryCompressor::Stream {
    z_stream stream {};
    bool ready = false;
};

// A failed init is not reported here: ready stays false, and compress reports it for the first
// content that is not empty.
EntryCompressor::EntryCompressor(int level)
    : m_stream(std::make_unique<Stream>())
{
    // Raw Deflate (negative window bits): ZIP frames the stream itself.
    m_stream->ready = deflateInit2(&m_stream->stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

EntryCompressor::~EntryCompressor()
{
    if (m_stream->ready)
        deflateEnd(&m_stream->stream);
}

std::expected<CompressedEntry, std::string> EntryCompressor::compress(std::string name, std::string_view content,
    std::int64_t modified_seconds, std::string buffer)
{
    // Content must stay below zip32_limit, because its size, and its bytes when stored, go into
    // 32-bit fields.
    if (content.size() >= zip32_limit)
        return fail(zip_size_limit_text());
    CompressedEntry entry;
    entry.name = std::move(name);
    // Only the buffer's memory is taken: its bytes are cleared, so data starts empty whatever the
    // buffer held before.
    entry.data = std::move(buffer);
    entry.data.clear();
    entry.size = content.size();
    entry.crc = std::uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(content.data()), content.size()));
    std::tie(entry.dos_time, entry.dos_date) = dos_date_time(modified_seconds);
    // An empty file is stored with CRC 0 and no data, before the stream is checked, so it succeeds
    // even when the stream never initialised.
    if (content.empty()) {
        entry.deflated = false;
        return entry;
    }
    if (!m_stream->ready)
        return fail("Sauvegarde impossible : " + std::string(zError(Z_MEM_ERROR)));

    auto& stream = m_stream->stream;
    if (deflateReset(&stream) != Z_OK)
        return fail("Sauvegarde impossible : " + std::string(stream.msg ? stream.msg : zError(Z_STREAM_ERROR)));
    // deflateBound leaves room for the whole output, so one Z_FINISH call must end the stream, and
    // anything but Z_STREAM_END is an error.
    entry.data.resize(deflateBound(&stream, uLong(content.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = uInt(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(entry.data.data());
    stream.avail_out = uInt(entry.data.size());
    int status = deflate(&stream, Z_FINISH);
    if (status != Z_STREAM_END)
        return fail("Sauvegarde impossible : " + std::string(stream.msg ? stream.msg : zError(status)));
    entry.data.resize(stream.total_out);
    // Stored when Deflate does not shrink it: a 10-byte file that deflates to 12 bytes keeps its
    // 10 raw bytes, and a tie is stored too.
    if (entry.data.size() >= content.size()) {
        entry.data.assign(content);
        entry.deflated = false;
    } else {
        entry.deflated = true;
    }
    return entry;
}

ZipWriter::ZipWriter(Sink sink)
    : m_sink(std::move(sink))
{
}

std::expected<void, std::string> ZipWriter::emit(std::string_view bytes)
{
    // The offset counts every byte handed to the sink and moves before the call, so read before a
    // header it is that entry's offset.
    m_offset += bytes.size();
    return m_sink(bytes);
}

std::expected<void, std::string> ZipWriter::add(const CompressedEntry& entry)
{
    // Refusing at 65,535 kept entries, or at a size or offset that reaches the 32-bit maximum,
    // keeps every narrowing cast below exact.
    if (m_entries.size() >= zip32_entry_limit || entry.size >= zip32_limit || entry.data.size() >= zip32_limit
        || m_offset >= zip32_limit || entry.name.size() > std::numeric_limits<std::uint16_t>::max())
        return fail(zip_size_limit_text());
    Written written { entry.name, entry.deflated, false, entry.crc, std::uint32_t(entry.data.size()), std::uint32_t(entry.size),
        entry.dos_time, entry.dos_date, std::uint32_t(m_offset) };
    std::string header;
    header.reserve(30 + entry.name.size());
    put32(header, local_header_signature);
    put16(header, entry.deflated ? version_needed_deflated : version_needed_stored);
    put16(header, is_ascii(entry.name) ? 0 : utf8_names_flag);
    put16(header, entry.deflated ? method_deflated : method_stored);
    put16(header, entry.dos_time);
    put16(header, entry.dos_date);
    put32(header, entry.crc);
    put32(header, written.compressed_size);
    put32(header, written.size);
    put16(header, std::uint16_t(entry.name.size()));
    put16(header, 0);
    header += entry.name;
    TRY(emit(header));
    TRY(emit(entry.data));
    m_entries.push_back(std::move(written));
    return {};
}

std::expected<void, std::string> ZipWriter::add_streamed(std::string name, std::int64_t modified_seconds, int level, const Read& read,
    std::size_t piece_size)
{
    if (m_entries.size() >= zip32_entry_limit || m_offset >= zip32_limit || name.size() > std::numeric_limits<std::uint16_t>::max())
        return fail(zip_size_limit_text());
    auto [dos_time, dos_date] = dos_date_time(modified_seconds);
    // The offset is taken before the header. The checksum and sizes start at zero and are filled
    // in once the data has gone out.
    Written written { std::move(name), true, true, 0, 0, 0, dos_time, dos_date, std::uint32_t(m_offset) };

    // The checksum and sizes are known only at the end: the local header
    // carries zeros and the flag that sends a reader to the descriptor.
    std::string header;
    put32(header, local_header_signature);
    put16(header, version_needed_deflated);
    put16(header, std::uint16_t((is_ascii(written.name) ? 0 : utf8_names_flag) | data_descriptor_flag));
    put16(header, method_deflated);
    put16(header, dos_time);
    put16(header, dos_date);
    put32(header, 0);
    put32(header, 0);
    put32(header, 0);
    put16(header, std::uint16_t(written.name.size()));
    put16(header, 0);
    header += written.name;
    TRY(emit(header));

    struct Deflater {
        z_stream stream {};
        bool ready = false;
        ~Deflater()
        {
            if (ready)
                deflateEnd(&stream);
        }
    } deflater;
    // The Deflater ends the stream on every return below, the failures included.
    deflater.ready = deflateInit2(&deflater.stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    if (!deflater.ready)
        return fail("Sauvegarde impossible : " + std::string(zError(Z_MEM_ERROR)));
    auto& stream = deflater.stream;

    std::string input(piece_size, '\0');
    std::string output(piece_size, '\0');
    std::uint64_t size = 0;
    std::uint64_t compressed = 0;
    std::uint32_t crc = 0;
    bool at_end = false;
    while (!at_end) {
        // A read of 0 marks the end, and that same pass calls deflate with Z_FINISH on no new
        // input to flush the rest. A 2.5 MiB file read in 1 MiB pieces takes four passes, the last
        // one empty.
        auto count = TRY(read(std::span<char>(input.data(), input.size())));
        at_end = count == 0;
        size += count;
        if (size >= zip32_limit)
            return fail(zip_size_limit_text());
        crc = std::uint32_t(crc32_z(crc, reinterpret_cast<const Bytef*>(input.data()), count));
        stream.next_in = reinterpret_cast<Bytef*>(input.data());
        stream.avail_in = uInt(count);
        int status = Z_OK;
        // The output is drained until deflate leaves room in it, which shows it has taken all its
        // input. At the end it goes on until Z_STREAM_END.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(output.data());
            stream.avail_out = uInt(output.size());
            status = deflate(&stream, at_end ? Z_FINISH : Z_NO_FLUSH);
            if (status == Z_STREAM_ERROR)
                return fail("Sauvegarde impossible : " + std::string(stream.msg ? stream.msg : zError(status)));
            std::size_t produced = output.size() - stream.avail_out;
            compressed += produced;
            // Checked before emitting, so no byte beyond the 32-bit range ever reaches the sink.
            if (compressed >= zip32_limit || m_offset + produced >= zip32_limit)
                return fail(zip_size_limit_text());
            TRY(emit(std::string_view(output.data(), produced)));
        } while (stream.avail_out == 0 || (at_end && status != Z_STREAM_END));
    }

    written.crc = crc;
    written.compressed_size = std::uint32_t(compressed);
    written.size = std::uint32_t(size);
    // The descriptor carries its signature, then the checksum and the two sizes that the local
    // header left at zero.
    std::string descriptor;
    put32(descriptor, data_descriptor_signature);
    put32(descriptor, written.crc);
    put32(descriptor, written.compressed_size);
    put32(descriptor, written.size);
    TRY(emit(descriptor));
    m_entries.push_back(std::move(written));
    return {};
}

std::expected<void, std::string> ZipWriter::finish(std::string_view comment)
{
    std::uint64_t directory_offset = m_offset;
    std::string directory;
    for (auto const& entry : m_entries) {
        put32(directory, central_header_signature);
        put16(directory, version_made_by);
        put16(directory, entry.deflated ? version_needed_deflated : version_needed_stored);
        put16(directory, std::uint16_t((is_ascii(entry.name) ? 0 : utf8_names_flag) | (entry.described ? data_descriptor_flag : 0)));
        put16(directory, entry.deflated ? method_deflated : method_stored);
        put16(directory, entry.dos_time);
        put16(directory, entry.dos_date);
        put32(directory, entry.crc);
        put32(directory, entry.compressed_size);
        put32(directory, entry.size);
        put16(directory, std::uint16_t(entry.name.size()));
        put16(directory, 0); // extra field
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, regular_file_attributes);
        put32(directory, entry.offset);
        directory += entry.name;
        // The directory goes out in pieces of about 1 MiB, so its buffer does not grow with the
        // number of entries.
        if (directory.size() >= (1 << 20)) {
            TRY(emit(directory));
            directory.clear();
        }
    }
    TRY(emit(directory));
    std::uint64_t directory_size = m_offset - directory_offset;
    if (directory_offset >= zip32_limit || directory_size >= zip32_limit)
        return fail(zip_size_limit_text());
    std::string end;
    put32(end, end_of_directory_signature);
    put16(end, 0);
    put16(end, 0);
    // The count on this disk and in all fits 16 bits, because add and add_streamed refuse a new
    // entry once 65,535 are kept.
    put16(end, std::uint16_t(m_entries.size()));
    put16(end, std::uint16_t(m_entries.size()));
    put32(end, std::uint32_t(directory_size));
    put32(end, std::uint32_t(directory_offset));
    auto kept = comment.substr(0, std::min<std::size_t>(comment.size(), max_comment_size));
    // Never half a UTF-8 sequence: continuation bytes at the cut go too.
    if (kept.size() < comment.size()) {
        // A 65,536-byte comment whose last character takes three bytes from 65,534 is first cut to
        // 65,535 bytes. The byte at the cut is a continuation byte, so one more goes. The byte now
        // at the cut starts a character, so 65,534 bytes are kept.
        while (!kept.empty() && (static_cast<unsigned char>(comment[kept.size()]) & 0xC0) == 0x80)
            kept.remove_suffix(1);
    }
    put16(end, std::uint16_t(kept.size()));
    end += kept;
    return emit(end);
}

}
