#pragma once

// Gzip tar archives built by the tests, hostile entries included.

#include <cstdint>
#include <string>
#include <vector>

namespace vorlane::testing {

struct TarEntry {
    enum class Kind { File,
        Folder,
        SymbolicLink,
        HardLink };
    std::string name;
    std::string content; // a file's bytes, or a link's target
    unsigned mode = 0644;
    Kind kind = Kind::File;
};

enum class TarCompression { Gzip,
    None };

std::string make_tar(const std::vector<TarEntry>& entries, TarCompression compression = TarCompression::Gzip);

// A gzip-compressed tar whose one file entry announces `size` bytes and holds
// only one block of them: what an archive that expands to gigabytes looks
// like before its data, without building the data.
std::string gzip_tar_claiming(const std::string& name, std::uint64_t size);

}
