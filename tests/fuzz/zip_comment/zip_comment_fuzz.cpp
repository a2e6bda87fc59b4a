// The snapshot listing reads each archive's reason from the comment of its
// end record, searched backwards through the archive's last bytes. The first
// input byte chooses what the rest is: 0, the last bytes of any file; 1, a
// comment that the studio's own writer puts in an archive, which the reader
// must give back.

#include "backups/backups.hpp"
#include "backups/zip_writer.hpp"
#include "text/unicode.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void read_any_tail(std::string_view bytes)
{
    using namespace vorlane::backups;
    if (bytes.size() > archive_tail_size)
        bytes.remove_prefix(bytes.size() - archive_tail_size);
    auto comment = archive_comment_in_tail(bytes);
    if (!comment)
        return;
    // What is given back is the end of the file, right after a 22-byte end
    // record that announces exactly its length.
    if (comment->empty() || !vorlane::text::is_valid_utf8(*comment) || !bytes.ends_with(*comment))
        std::abort();
    auto record = bytes.substr(bytes.size() - comment->size() - 22, 22);
    auto length = std::size_t(static_cast<unsigned char>(record[20])) | std::size_t(static_cast<unsigned char>(record[21])) << 8;
    if (!record.starts_with(std::string_view("PK\x05\x06", 4)) || length != comment->size())
        std::abort();
}

void write_then_read(std::string_view comment)
{
    using namespace vorlane::backups;
    std::string archive;
    ZipWriter writer([&archive](std::string_view bytes) -> std::expected<void, std::string> {
        archive.append(bytes);
        return {};
    });
    EntryCompressor compressor(6);
    auto entry = compressor.compress("config/team.json", comment, 0);
    if (!entry || !writer.add(*entry))
        std::abort();
    // The central directory of that one entry is 46 bytes and its name.
    std::size_t record = archive.size() + 46 + entry->name.size();
    if (!writer.finish(comment) || archive.size() < record + 22)
        std::abort();
    std::string_view kept = std::string_view(archive).substr(record + 22);
    if (!comment.starts_with(kept))
        std::abort();

    std::string_view tail = archive;
    if (tail.size() > archive_tail_size)
        tail.remove_prefix(tail.size() - archive_tail_size);
    auto read = archive_comment_in_tail(tail);
    // A signature after the real record's start (in the comment, or in its
    // length and the comment together) may be taken for the end of the
    // archive: ZIP gives no way to tell them apart.
    if (archive.find(std::string_view("PK\x05\x06", 4), record + 1) != std::string::npos)
        return;
    bool readable = !kept.empty() && vorlane::text::is_valid_utf8(kept);
    if (readable ? read != std::string(kept) : read.has_value())
        std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1)
        write_then_read(rest);
    else
        read_any_tail(rest);
    return 0;
}
