#include "lua_doctor/deep_check.hpp"
#include "errors.hpp"
#include "platform/file_beneath.hpp"
#include "platform/filesystem.hpp"
#include "platform/tree.hpp"
#include "projects/project_store.hpp"
#include "text/unicode.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <ranges>
#include <thread>

namespace vorlane::lua_doctor {

namespace {

// A line's text is shown, not stored whole: a minified file can hold
// megabytes on one line.
constexpr std::size_t shown_code_points = 300;
constexpr std::size_t shown_tried_paths = 4;
// The most bytes shown_code looks at: 4 bytes per code point is the most
// UTF-8 can take.
constexpr std::size_t shown_line_bytes = shown_code_points * 4 + 4;

std::string shown_code(std::string_view raw)
{
    // Cut before converting, so that a huge line costs nothing.
    raw = raw.substr(0, std::min(raw.size(), shown_line_bytes));
    std::string safe = text::lossy_utf8(raw);
    auto trimmed = text::trim_whitespace(safe);
    auto cut = text::first_code_points(trimmed, shown_code_points);
    std::string code(cut);
    if (cut.size() < trimmed.size())
        code += "…";
    return code;
}

// Lines of one text asked for in increasing order, found in a single pass
// however many are asked for.
class LineCursor {
public:
    explicit LineCursor(std::string_view text)
        : text_(text)
    {
    }

    std::string_view line(std::uint64_t wanted)
    {
        if (wanted < line_) {
            // A call nested in another's arguments comes first; start over.
            offset_ = 0;
            line_ = 1;
        }
        while (line_ < wanted) {
            while (offset_ < text_.size() && text_[offset_] != '\n' && text_[offset_] != '\r')
                ++offset_;
            if (offset_ >= text_.size())
                return {};
            char end = text_[offset_++];
            if (offset_ < text_.size() && (text_[offset_] == '\n' || text_[offset_] == '\r') && text_[offset_] != end)
                ++offset_;
            ++line_;
        }
        std::size_t end = offset_;
        while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r')
            ++end;
        return text_.substr(offset_, end - offset_);
    }

private:
    std::string_view text_;
    std::size_t offset_ = 0;
    std::uint64_t line_ = 1;
};

std::vector<std::string_view> split_path(std::string_view path)
{
    std::vector<std::string_view> parts;
    for (auto part : path | std::views::split('/')) {
        std::string_view piece(part.begin(), part.end());
        if (!piece.empty())
            parts.emplace_back(piece);
    }
    return parts;
}

// Joins a folder and a path as the game resolves them; nothing when ".."
// climbs above the top.
std::optional<std::string> join_normalized(std::string_view folder, std::string_view path)
{
    std::vector<std::string_view> parts = split_path(folder);
    for (auto part : split_path(path)) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (parts.empty())
                return std::nullopt;
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string joined;
    for (auto part : parts) {
        if (!joined.empty())
            joined += '/';
        joined += part;
    }
    return joined;
}

std::string folder_of(std::string_view path)
{
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string_view function_name(IncludeKind kind)
{
    return kind == IncludeKind::Include ? "include" : "AddCSLuaFile";
}

// Whether one path segment matches a segment pattern with "*" and "?",
// without backtracking blow-up.
bool segment_matches(std::string_view pattern, std::string_view name)
{
    std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

template <typename Segment>
bool segments_match(std::span<const Segment> pattern, std::span<const std::string_view> path)
{
    // Table over (pattern position, path position), so that many "**" stay
    // linear in the path's length; one row is kept per pattern position.
    std::size_t const width = path.size() + 1;
    std::vector<char> reachable((pattern.size() + 1) * width, 0);
    reachable[0] = 1;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        std::string_view segment = pattern[i];
        for (std::size_t j = 0; j <= path.size(); ++j) {
            if (!reachable[i * width + j])
                continue;
            if (segment == "**") {
                for (std::size_t k = j; k <= path.size(); ++k)
                    reachable[(i + 1) * width + k] = 1;
            } else if (j < path.size() && segment_matches(segment, path[j])) {
                reachable[(i + 1) * width + j + 1] = 1;
            }
        }
    }
    return reachable[pattern.size() * width + path.size()];
}

// The segments a pattern matches a "/"-separated path with.
std::vector<std::string> pattern_segments(std::string_view pattern)
{
    bool folder_pattern = pattern.ends_with('/');
    std::string_view body = pattern;
    while (body.starts_with("./"))
        body.remove_prefix(2);
    bool anchored = body.starts_with('/') || body.substr(0, body.size() - (folder_pattern ? 1 : 0)).find('/') != std::string_view::npos;
    std::string full;
    if (!anchored)
        full = "**/";
    full += body;
    if (folder_pattern)
        full += "**";
    std::vector<std::string> segments;
    for (auto part : split_path(full))
        segments.emplace_back(part);
    return segments;
}

std::string relative_label(std::string_view relative_path)
{
    std::string label = text::lossy_utf8(relative_path);
    std::ranges::replace(label, '\\', '/');
    return label;
}

std::string_view skip_reason(const std::expected<platform::BoundedRead, std::string>& read, std::string& text)
{
    if (!read) {
        text = "Lecture impossible : " + read.error();
        return text;
    }
    if (*read == platform::BoundedRead::Gone)
        return "Le fichier a disparu ou a changé de nature pendant la vérification.";
    return "Fichier de plus de 32 Mio : il n’est pas vérifié.";
}

// A Lua file to read and examine: its name in a folder the walk met, held
// open by a handle of its own so that the file is opened there (never through
// a path, which a link could redirect) after the walk moved on.
struct FileJob {
    std::string label;
    std::string relative;
    std::shared_ptr<const platform::FileHandle> folder;
    std::string name;
};

// Reads one file into `buffer` (whose memory serves file after file) and
// examines it; a file that cannot be read is a skip with its reason.
DeepCheck::FileReport read_and_examine(const FileJob& job, std::string& buffer)
{
    auto read = platform::read_file_in_folder_at_most(*job.folder, job.name.c_str(), max_checked_file_bytes, buffer);
    if (!read || *read != platform::BoundedRead::Read) {
        std::string text;
        auto reason = skip_reason(read, text);
        DeepCheck::FileReport report;
        report.skipped = SkippedFile { job.label, std::string(reason) };
        return report;
    }
    return DeepCheck::examine(job.label, job.relative, buffer);
}

// Reads and examines files on every core while the calling thread walks the
// tree and only lists them (and takes files itself when the workers are
// behind). Files go over in small batches: one lock and at most one wake-up
// for several files, not one for each. Each thread reads into one buffer of
// its own, so the texts in memory are one per thread whatever the size of the
// tree, and the queue of names waiting is bounded.
class ExaminePool {
public:
    ExaminePool()
    {
        unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, workers_limit);
        workers_.reserve(count);
        for (unsigned i = 0; i < count; ++i)
            workers_.emplace_back([this] { work(); });
    }

    ~ExaminePool() { stop(); }
    ExaminePool(const ExaminePool&) = delete;
    ExaminePool& operator=(const ExaminePool&) = delete;

    void add(FileJob job)
    {
        batch_.push_back(std::move(job));
        if (batch_.size() == batch_size)
            hand_over();
    }

    // Waits for every file queued and gives what each gave, in no order.
    std::vector<DeepCheck::FileReport> finish()
    {
        if (!batch_.empty())
            hand_over();
        stop();
        return std::move(reports_);
    }

private:
    using Batch = std::vector<FileJob>;
    static constexpr unsigned workers_limit = 8;
    static constexpr std::size_t batch_size = 8;

    void hand_over()
    {
        {
            std::lock_guard lock(mutex_);
            if (queue_.size() < 2 * workers_.size()) {
                queue_.push_back(std::move(batch_));
                batch_.clear();
                work_ready_.notify_one();
                return;
            }
        }
        // The workers are behind: the walking thread takes these files
        // itself rather than wait.
        examine(batch_, buffer_);
        batch_.clear();
    }

    void examine(const Batch& batch, std::string& buffer)
    {
        std::vector<DeepCheck::FileReport> done;
        done.reserve(batch.size());
        for (auto const& job : batch)
            done.push_back(read_and_examine(job, buffer));
        std::lock_guard lock(mutex_);
        std::ranges::move(done, std::back_inserter(reports_));
    }

    void work()
    {
        std::string buffer;
        for (;;) {
            Batch batch;
            {
                std::unique_lock lock(mutex_);
                work_ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                batch = std::move(queue_.front());
                queue_.pop_front();
            }
            examine(batch, buffer);
        }
    }

    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_ready_.notify_all();
        workers_.clear(); // joins
    }

    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::deque<Batch> queue_;
    Batch batch_; // the walking thread's, filling
    std::string buffer_; // the walking thread's
    std::vector<DeepCheck::FileReport> reports_;
    bool stopping_ = false;
    std::vector<std::jthread> workers_;
};

// Walks one folder of a tree: every Lua file is known for the lookup of
// includes, then checked or skipped. `prefix` puts the folder's paths back
// under the tree's top.
std::expected<void, std::string> check_folder(DeepCheck& check, const platform::Path& folder, std::string_view prefix)
{
    ExaminePool pool;
    // The folder the last files were met in, shared by their jobs: one
    // handle per folder, not per file.
    std::string open_folder_path;
    std::shared_ptr<const platform::FileHandle> open_folder;
    std::string buffer;
    auto walked = platform::walk_tree(folder, 0, [&](const platform::WalkEntry& entry) {
        if (entry.kind == platform::WalkEntryKind::Directory || !has_lua_extension(entry.name))
            return platform::WalkDecision::Continue;
        std::string relative = std::string(prefix) + std::string(entry.relative_path);
        std::string label = relative_label(relative);
        if (entry.kind == platform::WalkEntryKind::Link) {
            check.skip(label, "Lien symbolique : il n’est pas suivi.");
            return platform::WalkDecision::Continue;
        }
        if (entry.kind != platform::WalkEntryKind::RegularFile) {
            check.skip(label, "Ce n’est pas un fichier ordinaire (tube, périphérique…) : il n’est pas lu.");
            return platform::WalkDecision::Continue;
        }
        check.add_known_file(relative);
        if (check.skip_if_ignored(label, relative))
            return platform::WalkDecision::Continue;
        std::string_view folder_path = entry.relative_path.substr(0, entry.relative_path.size() - std::strlen(entry.name));
        if (!open_folder || folder_path != open_folder_path) {
            open_folder.reset();
            if (auto duplicate = platform::duplicate_handle(*entry.folder)) {
                open_folder = std::make_shared<const platform::FileHandle>(std::move(*duplicate));
                open_folder_path = folder_path;
            }
        }
        if (!open_folder) {
            // No handle to spare (the process is out of descriptors): the
            // walking thread reads the file where it stands.
            auto read = platform::read_walked_file_at_most(entry, max_checked_file_bytes, buffer);
            if (!read || *read != platform::BoundedRead::Read) {
                std::string text;
                check.skip(label, std::string(skip_reason(read, text)));
            } else {
                check.check(label, relative, buffer);
            }
            return platform::WalkDecision::Continue;
        }
        pool.add({ std::move(label), std::move(relative), open_folder, entry.name });
        return platform::WalkDecision::Continue;
    });
    for (auto& report : pool.finish())
        check.record(std::move(report));
    if (!walked)
        return fail("Lecture du dossier impossible : " + walked.error());
    return {};
}

// Records every Lua file of a folder for the lookup of includes, without
// reading any of them.
std::expected<void, std::string> know_folder(DeepCheck& check, const platform::Path& folder, std::string_view prefix)
{
    auto walked = platform::walk_tree(folder, 0, [&](const platform::WalkEntry& entry) {
        if (entry.kind == platform::WalkEntryKind::RegularFile && has_lua_extension(entry.name))
            check.add_known_file(std::string(prefix) + std::string(entry.relative_path));
        return platform::WalkDecision::Continue;
    });
    if (!walked)
        return fail("Lecture du dossier impossible : " + walked.error());
    return {};
}

IgnoreList read_ignore_list(const platform::Path& root)
{
    std::vector<std::string> components { "config", "lua-doctor-ignore" };
    auto bytes = platform::read_file_beneath(root, components);
    if (!bytes || !*bytes)
        return {};
    return IgnoreList::parse(**bytes);
}

}

bool has_lua_extension(std::string_view name)
{
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    return text::equal_ignoring_ascii_case(name.substr(dot + 1), "lua");
}

IgnoreList project_ignore_list(const std::filesystem::path& root)
{
    return read_ignore_list(root);
}

IgnoreList IgnoreList::parse(std::string_view text)
{
    IgnoreList list;
    for (auto raw : text | std::views::split('\n')) {
        std::string_view line(raw.begin(), raw.end());
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.empty() || line.starts_with('#'))
            continue;
        list.patterns_.push_back({ std::string(line), pattern_segments(line) });
    }
    return list;
}

std::optional<std::string> IgnoreList::match(std::string_view relative_path) const
{
    if (patterns_.empty())
        return std::nullopt;
    auto path_parts = split_path(relative_path);
    for (auto const& pattern : patterns_)
        if (segments_match(std::span<const std::string>(pattern.segments), path_parts))
            return pattern.text;
    return std::nullopt;
}

bool glob_matches(std::string_view pattern, std::string_view path)
{
    auto segments = pattern_segments(pattern);
    auto path_parts = split_path(path);
    return segments_match(std::span<const std::string>(segments), path_parts);
}

bool is_expression2_extension(std::string_view relative_path, std::string_view text)
{
    if (relative_path.find("entities/gmod_wire_expression2/core/") == std::string_view::npos)
        return false;
    // Wiremod's preprocessor rewrites only a file that declares functions
    // with "e2function"; one that merely sets costs with __e2setcost (a
    // global function) is included as it is, so it is Lua to check. A
    // declaration starts its line; the same word inside the preprocessor's
    // own patterns does not.
    for (auto raw : text | std::views::split('\n')) {
        std::string_view line(raw.begin(), raw.end());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.starts_with("e2function") && line.size() > 10 && (line[10] == ' ' || line[10] == '\t'))
            return true;
    }
    return false;
}

DeepCheck::DeepCheck(IgnoreList ignore, std::string ignore_prefix)
    : ignore_(std::move(ignore))
    , ignore_prefix_(std::move(ignore_prefix))
{
    roots_.insert("");
}

void DeepCheck::add_known_file(std::string_view relative_path)
{
    auto parts = split_path(relative_path);
    std::string prefix;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (!prefix.empty())
            prefix += '/';
        prefix += parts[i];
        // Where the game looks for a path: each lua/ folder (of an addon or of
        // the game), the gamemodes folder and each gamemode's own folder.
        if (parts[i] == "lua") {
            roots_.insert(prefix);
            break;
        }
        if (parts[i] == "gamemodes") {
            roots_.insert(prefix);
            if (i + 2 < parts.size())
                roots_.insert(prefix + "/" + std::string(parts[i + 1]));
            break;
        }
    }
    std::string joined;
    for (auto part : parts) {
        if (!joined.empty())
            joined += '/';
        joined += part;
    }
    known_.insert(std::move(joined));
}

bool DeepCheck::skip_if_ignored(const std::string& label, std::string_view relative_path)
{
    if (ignore_.empty())
        return false;
    auto pattern = ignore_.match(ignore_prefix_.empty() ? std::string(relative_path) : ignore_prefix_ + std::string(relative_path));
    if (!pattern)
        return false;
    skip(label, "Ignoré par " + std::string(ignore_file_path) + " (motif « " + *pattern + " »).");
    return true;
}

void DeepCheck::skip(std::string label, std::string reason)
{
    ++files_;
    skipped_.push_back({ std::move(label), std::move(reason) });
}

void DeepCheck::check(const std::string& label, std::string_view relative_path, std::string_view text)
{
    record(examine(label, relative_path, text));
}

DeepCheck::FileReport DeepCheck::examine(const std::string& label, std::string_view relative_path, std::string_view text)
{
    FileReport report;
    if (is_expression2_extension(relative_path, text)) {
        report.skipped = SkippedFile { label, "Extension Expression 2 de Wiremod : réécrite par le préprocesseur de Wiremod avant de s’exécuter, ce n’est pas du Lua pour le jeu." };
        return report;
    }
    auto result = check_glua_syntax(text);
    if (result.error) {
        report.error = DeepFinding { label, result.error->line, result.error->column, "ERROR", result.error->message,
            shown_code(line_text(text, result.error->line)) };
    }
    std::string folder = folder_of(relative_path);
    // Includes come in the order of their lines. Most resolve: a line is
    // only made presentable for the warning of one that does not.
    LineCursor lines(text);
    report.includes.reserve(result.includes.size());
    for (auto& call : result.includes) {
        if (call.kind == IncludeKind::AddCSLuaFile && call.path.empty())
            continue;
        auto line = lines.line(call.line);
        report.includes.push_back({ label, folder, std::move(call), std::string(line.substr(0, std::min(line.size(), shown_line_bytes))) });
    }
    return report;
}

void DeepCheck::record(FileReport report)
{
    ++files_;
    if (report.skipped) {
        skipped_.push_back(std::move(*report.skipped));
        return;
    }
    if (report.error)
        errors_.push_back(std::move(*report.error));
    for (auto& include : report.includes)
        includes_.push_back(std::move(include));
}

void DeepCheck::set_file_list_incomplete(std::string reason)
{
    incomplete_ = std::move(reason);
}

DeepCheckResult DeepCheck::finish() &&
{
    DeepCheckResult result;
    result.files = files_;
    // Files reach the check in the order the system lists them, or in the
    // order several threads finish them: sorting by file makes the result
    // one and the same. The sorts are stable, so a file's warnings keep the
    // order of its lines.
    std::ranges::stable_sort(errors_, {}, &DeepFinding::file);
    std::ranges::stable_sort(includes_, {}, &PendingInclude::label);
    std::ranges::stable_sort(skipped_, {}, &SkippedFile::file);
    result.findings = std::move(errors_);
    result.errors = result.findings.size();
    if (!incomplete_) {
        for (auto& include : includes_) {
            // Most includes name a file beside the caller or under the first
            // roots: the lookup stops at the first file found.
            std::vector<std::string> tried;
            bool found = false;
            auto consider = [&](std::optional<std::string> candidate) {
                if (found || !candidate)
                    return;
                if (known_.contains(*candidate))
                    found = true;
                else if (std::ranges::find(tried, *candidate) == tried.end())
                    tried.push_back(std::move(*candidate));
            };
            consider(join_normalized(include.folder, include.call.path));
            // The caller's own lua/ or gamemode folder first, then every other.
            // Those holding the caller are among its folder's prefixes, met
            // from the shortest as the ordered set of roots gives them.
            for (std::size_t slash = include.folder.find('/'); !found && slash != std::string::npos;
                 slash = include.folder.find('/', slash + 1)) {
                if (auto root = roots_.find(include.folder.substr(0, slash)); slash > 0 && root != roots_.end())
                    consider(join_normalized(*root, include.call.path));
            }
            for (auto const& root : roots_) {
                if (found)
                    break;
                consider(join_normalized(root, include.call.path));
            }
            if (found)
                continue;
            std::string shown;
            for (std::size_t i = 0; i < tried.size() && i < shown_tried_paths; ++i)
                shown += (i ? ", " : "") + tried[i];
            if (tried.size() > shown_tried_paths)
                shown += ", …";
            if (tried.empty())
                shown = "aucun (le chemin sort de l’arborescence)";
            result.findings.push_back({ include.label, include.call.line, std::nullopt, "WARNING",
                "Fichier inclus introuvable : " + std::string(function_name(include.call.kind)) + "(\""
                    + text::lossy_utf8(include.call.path) + "\") — chemins essayés : " + shown,
                shown_code(include.line) });
        }
    } else {
        skipped_.push_back({ "", *incomplete_ });
    }
    result.warnings = result.findings.size() - result.errors;
    result.skipped = std::move(skipped_);
    return result;
}

std::expected<DeepCheckResult, std::string> deep_check_lua_directory(const std::string& path)
{
    if (!platform::is_directory(path))
        return fail("Le dossier sélectionné est introuvable.");
    // The nearest project-like folder above (or at) the picked one gives the
    // ignore patterns, matched against paths from that folder.
    platform::Path folder = platform::Path(path).lexically_normal();
    if (!folder.has_filename())
        folder = folder.parent_path();
    platform::Path owner = folder;
    IgnoreList ignore;
    for (int depth = 0; depth < 64; ++depth) {
        ignore = read_ignore_list(owner);
        if (!ignore.empty() || owner == owner.parent_path())
            break;
        owner = owner.parent_path();
    }
    // Labels stay relative to the picked folder; the ignore patterns see the
    // path from the folder that holds config/.
    std::string prefix;
    if (!ignore.empty() && owner != folder)
        prefix = folder.lexically_relative(owner).generic_string() + "/";
    DeepCheck check(std::move(ignore), std::move(prefix));
    TRY(check_folder(check, folder, ""));
    return std::move(check).finish();
}

std::expected<DeepCheckResult, std::string> check_project_lua(const std::string& id)
{
    auto project = TRY(projects::find_project(id));
    platform::Path root(project.rootPath);
    DeepCheck check(read_ignore_list(root));
    TRY(check_folder(check, root / "addons", "addons/"));
    TRY(check_folder(check, root / "gamemodes", "gamemodes/"));
    return std::move(check).finish();
}

std::expected<DeepCheckResult, std::string> deep_check_project_file(const std::string& id, const std::string& relativePath)
{
    auto project = TRY(projects::find_project(id));
    auto components = TRY(projects::resolve_project_components(relativePath));
    platform::Path root(project.rootPath);
    DeepCheck check(read_ignore_list(root));
    if (components.empty() || !has_lua_extension(components.back()))
        return std::move(check).finish();
    std::string label = relative_label(relativePath);
    if (check.skip_if_ignored(label, label))
        return std::move(check).finish();
    auto size = TRY(platform::file_size_beneath(root, components));
    if (!size)
        return std::move(check).finish();
    if (*size > max_checked_file_bytes) {
        check.skip(label, "Fichier de plus de 32 Mio : il n’est pas vérifié.");
        return std::move(check).finish();
    }
    auto bytes = platform::read_file_beneath(root, components);
    if (!bytes || !*bytes) {
        check.skip(label, "Lecture impossible : " + (bytes ? std::string("le fichier a disparu.") : bytes.error()));
        return std::move(check).finish();
    }
    // Includes are looked up where the game would find them; a file outside
    // the folders the game loads has only its syntax checked.
    if (components.front() == "addons" || components.front() == "gamemodes") {
        TRY(know_folder(check, root / "addons", "addons/"));
        TRY(know_folder(check, root / "gamemodes", "gamemodes/"));
        check.check(label, label, **bytes);
        return std::move(check).finish();
    }
    check.check(label, label, **bytes);
    check.set_file_list_incomplete("Fichier hors de addons/ et gamemodes/ : ses inclusions ne sont pas recherchées.");
    return std::move(check).finish();
}

}
