#pragma once

// Lua Doctor's deep check: every Lua file is read as Garry's Mod loads it
// (glua_syntax.hpp) and each include/AddCSLuaFile of a literal path is looked
// up where the game would find it. It only reads, like the three-rule scan
// beside it, and serves a local folder, a project's addons and gamemodes
// before a start, and the files of the linked Pterodactyl server.
//
// What is not Lua for the game is skipped with its reason, never reported as
// an error: Wiremod's Expression 2 extension files (rewritten by Wiremod's own
// preprocessor before they run), links, files that are not regular, files
// over the size bound, and the paths a project lists in
// config/lua-doctor-ignore (one glob pattern a line, "#" starts a comment).

#include "lua_doctor/glua_syntax.hpp"
#include "wire.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vorlane::lua_doctor {

inline constexpr std::string_view ignore_file_path = "config/lua-doctor-ignore";

// Larger files are skipped: 32 MiB is twice the largest Lua file a server
// sends its clients.
inline constexpr std::size_t max_checked_file_bytes = 32u * 1024 * 1024;

struct DeepFinding {
    std::string file;
    std::uint64_t line = 0;
    std::optional<std::uint64_t> column;
    std::string severity; // "ERROR" or "WARNING"
    std::string message;
    std::string code; // the line's text, trimmed
};

struct SkippedFile {
    std::string file;
    std::string reason;
};

struct DeepCheckResult {
    std::uint64_t files = 0; // Lua files met, skipped ones included
    std::uint64_t errors = 0;
    std::uint64_t warnings = 0;
    // Errors first, then warnings, each sorted by file (a file's warnings in
    // the order of its lines), so that the result does not depend on the
    // order the files were listed or checked in.
    std::vector<DeepFinding> findings;
    std::vector<SkippedFile> skipped;
};

constexpr auto json_members(std::type_identity<DeepFinding>)
{
    return std::tuple {
        wire::member("file", &DeepFinding::file),
        wire::member("line", &DeepFinding::line),
        wire::member("column", &DeepFinding::column),
        wire::member("severity", &DeepFinding::severity),
        wire::member("message", &DeepFinding::message),
        wire::member("code", &DeepFinding::code)
    };
}

constexpr auto json_members(std::type_identity<SkippedFile>)
{
    return std::tuple { wire::member("file", &SkippedFile::file), wire::member("reason", &SkippedFile::reason) };
}

constexpr auto json_members(std::type_identity<DeepCheckResult>)
{
    return std::tuple {
        wire::member("files", &DeepCheckResult::files),
        wire::member("errors", &DeepCheckResult::errors),
        wire::member("warnings", &DeepCheckResult::warnings),
        wire::member("findings", &DeepCheckResult::findings),
        wire::member("skipped", &DeepCheckResult::skipped)
    };
}

// Glob patterns over "/"-separated paths: "*" and "?" stay within one folder
// name, "**" spans folders; a pattern without "/" matches a name in any
// folder, and one ending in "/" a folder and everything below it.
class IgnoreList {
public:
    static IgnoreList parse(std::string_view text);
    // The pattern that matches the path, if any.
    std::optional<std::string> match(std::string_view relative_path) const;
    bool empty() const { return patterns_.empty(); }

    // A pattern cut into its folder names once, when the file is read, rather
    // than for every path it is matched against.
    struct Pattern {
        std::string text;
        std::vector<std::string> segments;
    };

private:
    std::vector<Pattern> patterns_;
};

bool glob_matches(std::string_view pattern, std::string_view path);

// Whether a file is one of Wiremod's Expression 2 extensions: it sits under
// entities/gmod_wire_expression2/core/ and declares E2 functions with
// "e2function" at the start of a line.
bool is_expression2_extension(std::string_view relative_path, std::string_view text);

// The check of one tree of files, fed file by file.
class DeepCheck {
public:
    struct PendingInclude {
        std::string label;
        std::string folder; // of the including file
        IncludeCall call;
        std::string line; // the call's line, cut to what can be shown
    };

    // What one file gives. It is made without the check's shared state, so
    // that several threads can examine files while one walks the tree.
    struct FileReport {
        std::optional<SkippedFile> skipped;
        std::optional<DeepFinding> error;
        std::vector<PendingInclude> includes;
    };

    // ignore_prefix is put before a file's path when it is matched against
    // the patterns, whose paths start where config/ is.
    explicit DeepCheck(IgnoreList ignore, std::string ignore_prefix = {});

    // A Lua file that exists in the tree (checked or not), for the lookup of
    // included files. relative_path is "/"-separated from the tree's top
    // (where "addons", "gamemodes" or "lua" folders sit).
    void add_known_file(std::string_view relative_path);

    // The ignore pattern that excludes the file, if any; the file is then
    // recorded as skipped.
    bool skip_if_ignored(const std::string& label, std::string_view relative_path);
    void skip(std::string label, std::string reason);
    void check(const std::string& label, std::string_view relative_path, std::string_view text);
    static FileReport examine(const std::string& label, std::string_view relative_path, std::string_view text);
    void record(FileReport report);

    // Missing included files are only reported when the whole tree was seen.
    void set_file_list_incomplete(std::string reason);

    DeepCheckResult finish() &&;

private:
    IgnoreList ignore_;
    std::string ignore_prefix_;
    std::unordered_set<std::string> known_;
    std::set<std::string> roots_;
    std::vector<PendingInclude> includes_;
    std::vector<DeepFinding> errors_;
    std::vector<SkippedFile> skipped_;
    std::uint64_t files_ = 0;
    std::optional<std::string> incomplete_;
};

// Whether a file name ends in ".lua", in any case.
bool has_lua_extension(std::string_view name);

// The patterns of the project's config/lua-doctor-ignore; none when it is
// missing or unreadable.
IgnoreList project_ignore_list(const std::filesystem::path& root);

// A folder picked by the user. The ignore file is the nearest
// config/lua-doctor-ignore in the folder or above it.
std::expected<DeepCheckResult, std::string> deep_check_lua_directory(const std::string& path);

// A project's addons and gamemodes, as a start would load them.
std::expected<DeepCheckResult, std::string> check_project_lua(const std::string& id);

// One Lua file of a project, as saved, for the editor: its syntax, and for a
// file under addons/ or gamemodes/ its included files looked up among the
// project's addons and gamemodes. A file that is not Lua, missing or over the
// size bound has no findings; the project's ignore file applies.
std::expected<DeepCheckResult, std::string> deep_check_project_file(const std::string& id, const std::string& relativePath);

}
