#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace vorlane::platform {

// Whether the program is the file at the path given, or a name looked up on
// the search path (PATH).
enum class ProgramLookup { ExactPath,
    SearchPath };

// Starts the program with the arguments, in the working folder, and lets it
// go: it runs in a session of its own, so that it outlives the studio and no
// signal meant for the studio's terminal reaches it; its three standard
// streams lead to /dev/null and it inherits no other descriptor; it gets the
// studio's environment unchanged and every signal at its default. No handle
// is kept.
std::expected<void, std::string> start_detached_in(const std::filesystem::path& program,
    const std::vector<std::string>& arguments, const std::filesystem::path& working_folder,
    ProgramLookup lookup = ProgramLookup::ExactPath);

// The file of the running program, links resolved.
std::expected<std::filesystem::path, std::string> executable_path();

}
