#include "local_site.hpp"
#include "support/fake_http_server.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <functional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vorlane::local_site {
namespace {

namespace fs = std::filesystem;
using testing::closed_port;
using testing::read_text;
using testing::ScratchFolder;
using testing::write_text;

// A stand-in runtime: it notes in its working folder its arguments and the
// environment it was given, then its process id, and becomes `sleep` so that
// the test can read from /proc its descriptors, session and folder.
constexpr std::string_view recording_runtime = R"(#!/bin/sh
printf '%s\n' "$@" > arguments.tmp && mv arguments.tmp arguments
cat /proc/$$/environ > environment.tmp && mv environment.tmp environment
echo $$ > pid.tmp && mv pid.tmp pid
exec sleep 30
)";

void make_executable(const fs::path& file, std::string_view content)
{
    write_text(file, std::string(content));
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

void make_site(const fs::path& folder, std::string_view runtime = recording_runtime)
{
    write_text(folder / "server.mjs", "// the site\n");
    make_executable(folder / "runtime" / "node", runtime);
}

SiteAddress nothing_listens()
{
    return { "127.0.0.1", closed_port() };
}

std::string read_link(const fs::path& link)
{
    std::error_code error;
    auto target = fs::read_symlink(link, error);
    return error ? std::string() : target.string();
}

std::optional<pid_t> wait_for_pid(const fs::path& site)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(site / "pid")) {
            pid_t pid = std::stoi(read_text(site / "pid"));
            // Read the process once the shell has become `sleep`: the shell's
            // own descriptor on its script is gone by then.
            while (std::chrono::steady_clock::now() < deadline) {
                if (read_link("/proc/" + std::to_string(pid) + "/exe").ends_with("/sleep"))
                    return pid;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

std::set<std::string> split_on_nul(const std::string& text)
{
    std::set<std::string> parts;
    std::istringstream stream(text);
    for (std::string part; std::getline(stream, part, '\0');)
        parts.insert(part);
    return parts;
}

std::set<std::string> own_environment()
{
    std::set<std::string> variables;
    for (char** entry = environ; *entry; ++entry)
        variables.insert(*entry);
    return variables;
}

// The session id, fourth field after the command name in /proc/{pid}/stat.
pid_t session_of(pid_t pid)
{
    auto stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state;
    pid_t parent = 0, group = 0, session = 0;
    fields >> state >> parent >> group >> session;
    return session;
}

class StartedRuntime {
public:
    explicit StartedRuntime(pid_t pid)
        : m_pid(pid)
    {
    }
    ~StartedRuntime() { ::kill(m_pid, SIGKILL); }
    StartedRuntime(const StartedRuntime&) = delete;
    StartedRuntime& operator=(const StartedRuntime&) = delete;

private:
    pid_t m_pid;
};

TEST(LocalSite, the_site_is_started_alone_in_its_session_with_its_script_in_its_folder_and_nothing_else)
{
    ScratchFolder scratch;
    auto site = scratch.path() / "work" / "local-site";
    make_site(site);
    // A descriptor the studio holds without close-on-exec must not follow the site.
    int held = ::open("/dev/zero", O_RDONLY);
    ASSERT_GE(held, 0);

    auto report = ensure_local_site({ .installed = site }, nothing_listens());
    ::close(held);
    ASSERT_EQ(report.folder, site);
    auto pid = wait_for_pid(site);
    ASSERT_TRUE(pid) << "the runtime never ran";
    StartedRuntime started(*pid);
    auto proc = fs::path("/proc") / std::to_string(*pid);

    EXPECT_EQ(read_text(site / "arguments"), (site / "server.mjs").string() + "\n");
    EXPECT_EQ(fs::read_symlink(proc / "cwd"), site);
    EXPECT_EQ(session_of(*pid), *pid);
    std::set<std::string> descriptors;
    for (auto const& entry : fs::directory_iterator(proc / "fd"))
        descriptors.insert(entry.path().filename().string() + " " + read_link(entry.path()));
    EXPECT_EQ(descriptors, (std::set<std::string> { "0 /dev/null", "1 /dev/null", "2 /dev/null" }));
    EXPECT_EQ(split_on_nul(read_text(site / "environment")), own_environment());
}

TEST(LocalSite, a_site_that_never_answers_costs_twenty_probes_after_the_first)
{
    ScratchFolder scratch;
    auto site = scratch.path() / "local-site";
    make_site(site);
    auto report = ensure_local_site({ .installed = site }, nothing_listens());
    EXPECT_EQ(report.outcome, Outcome::NoAnswer);
    EXPECT_EQ(report.probes, 1 + probes_after_start);
    if (auto pid = wait_for_pid(site))
        ::kill(*pid, SIGKILL);
}

TEST(LocalSite, a_site_already_answering_is_not_started_again)
{
    ScratchFolder scratch;
    auto site = scratch.path() / "local-site";
    make_site(site);
    testing::FakeHttpServer listening;
    listening.on(std::string(identity_path), testing::FakeResponse::json(R"({"service":"vorlane-local-site"})"));
    auto report = ensure_local_site({ .installed = site }, { "127.0.0.1", listening.port() });
    EXPECT_EQ(report.outcome, Outcome::AlreadyRunning);
    EXPECT_EQ(report.probes, 1);
    EXPECT_FALSE(report.folder);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(site / "arguments"));
}

TEST(LocalSite, another_program_on_the_port_is_not_taken_for_the_site)
{
    ScratchFolder scratch;
    auto site = scratch.path() / "local-site";
    make_site(site);
    struct Case {
        std::string name;
        std::optional<testing::FakeResponse> identity;
    };
    std::vector<Case> cases {
        { "no identity request", std::nullopt },
        { "another service", testing::FakeResponse::json(R"({"service":"autre"})") },
        { "not JSON", testing::FakeResponse::bytes("vorlane-local-site", "text/plain") },
        { "an error status", testing::FakeResponse::json(R"({"service":"vorlane-local-site"})", 500) },
        { "silent", testing::FakeResponse::silent() },
        { "a redirect", testing::FakeResponse::redirect("/ailleurs") },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeHttpServer listening;
        if (c.identity)
            listening.on(std::string(identity_path), *c.identity);
        listening.on("/ailleurs", testing::FakeResponse::json(R"({"service":"vorlane-local-site"})"));
        auto report = ensure_local_site({ .installed = site }, { "127.0.0.1", listening.port() });
        EXPECT_EQ(report.outcome, Outcome::ForeignListener);
        EXPECT_FALSE(fs::exists(site / "arguments"));
    }
}

// A stand-in runtime that serves, on the port, the identity answer given.
std::string serving_runtime(std::uint16_t port, std::string_view identity)
{
    return "#!/bin/sh\necho $$ > pid.tmp && mv pid.tmp pid\nexec " + fs::path(VORLANE_NODE_PROGRAM).string()
        + " -e \"require('http').createServer((q, s) => { s.setHeader('Content-Type', 'application/json'); s.end(q.url === '/api/identity' ? '"
        + std::string(identity) + "' : '{}'); }).listen(" + std::to_string(port) + ", '127.0.0.1')\"\n";
}

std::optional<pid_t> wait_for_pid_file(const fs::path& site)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(site / "pid"))
            return pid_t(std::stoi(read_text(site / "pid")));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

TEST(LocalSite, the_wait_ends_at_the_first_probe_answered_by_the_site_itself)
{
    ScratchFolder scratch;
    auto site = scratch.path() / "local-site";
    auto port = closed_port();
    make_site(site, serving_runtime(port, R"({\"service\":\"vorlane-local-site\"})"));
    auto report = ensure_local_site({ .installed = site }, { "127.0.0.1", port });
    if (auto pid = wait_for_pid_file(site))
        ::kill(*pid, SIGKILL);
    EXPECT_EQ(report.outcome, Outcome::Answered);
    EXPECT_LT(report.probes, 1 + probes_after_start);

    // Control: a program that listens but is not the site is waited for in vain.
    auto other_site = scratch.path() / "other" / "local-site";
    auto other_port = closed_port();
    make_site(other_site, serving_runtime(other_port, R"({\"service\":\"autre\"})"));
    auto other = ensure_local_site({ .installed = other_site }, { "127.0.0.1", other_port });
    if (auto pid = wait_for_pid_file(other_site))
        ::kill(*pid, SIGKILL);
    EXPECT_EQ(other.outcome, Outcome::NoAnswer);
}

TEST(LocalSite, a_runtime_that_cannot_be_started_leaves_start_up_alone)
{
    ScratchFolder scratch;
    auto site = scratch.path() / "local-site";
    write_text(site / "server.mjs", "");
    write_text(site / "runtime" / "node", "not a program");
    fs::permissions(site / "runtime" / "node", fs::perms::owner_read | fs::perms::owner_write);
    auto report = ensure_local_site({ .installed = site }, nothing_listens());
    EXPECT_EQ(report.outcome, Outcome::StartFailed);
    EXPECT_EQ(report.probes, 1);

    auto missing = ensure_local_site({ .installed = scratch.path() / "none" }, nothing_listens());
    EXPECT_EQ(missing.outcome, Outcome::NoSiteFolder);
    EXPECT_EQ(missing.probes, 1);
}

// The candidates, in order, over one tree:
//   apps/studio/bin/vorlane-desktop   the executable
//   apps/studio/bin/local-site        the site beside it
//   apps/studio/local-site            a site above the executable: never used
//   work/deep/                        the working folder
//   work/local-site, work/deep/local-site   sites in and above it: never used
//   lacking-runtime/                  server.mjs only
//   installed/                        the installed folder
TEST(LocalSite, the_site_folder_is_the_first_candidate_that_holds_both_files)
{
    ScratchFolder scratch;
    auto root = scratch.path();
    auto beside_executable = root / "apps" / "studio" / "bin" / "local-site";
    auto above_executable = root / "apps" / "studio" / "local-site";
    auto above_working = root / "work" / "local-site";
    auto lacking_runtime = root / "lacking-runtime";
    auto installed = root / "installed";
    make_site(above_executable);
    make_site(above_working);
    make_site(root / "work" / "deep" / "local-site");
    write_text(lacking_runtime / "server.mjs", "");

    SiteSearch base { .installed = installed, .executable = root / "apps" / "studio" / "bin" / "vorlane-desktop", .working_folder = root / "work" / "deep" };
    struct Case {
        std::string name;
        SiteSearch search;
        bool installed_is_site;
        bool beside_is_site;
        std::optional<fs::path> expected;
    };
    auto with = [&](auto change) {
        auto search = base;
        change(search);
        return search;
    };
    std::vector<Case> cases {
        { "the variable comes first", with([&](SiteSearch& s) { s.variable = above_working.string(); }), true, true, above_working },
        { "a relative variable starts at the working folder", with([&](SiteSearch& s) { s.variable = "../local-site"; }), true, true, above_working },
        { "a variable without runtime/node is passed over", with([&](SiteSearch& s) { s.variable = lacking_runtime.string(); }), true, true, installed },
        { "the installed folder before the executable's", base, true, true, installed },
        { "beside the executable", base, false, true, beside_executable },
        { "never above the executable nor in or above the working folder", base, false, false, std::nullopt },
        { "nothing known, nothing found", with([](SiteSearch& s) { s.executable.reset(); s.working_folder.reset(); }), false, true, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(installed);
        fs::remove_all(beside_executable);
        if (c.installed_is_site)
            make_site(installed);
        if (c.beside_is_site)
            make_site(beside_executable);
        EXPECT_EQ(find_site_folder(c.search), c.expected);
    }
}

TEST(LocalSite, a_site_folder_anyone_else_could_have_written_is_never_used)
{
    ScratchFolder scratch;
    auto system_node = fs::path(VORLANE_NODE_PROGRAM);
    bool is_root = ::geteuid() == 0;
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> spoil;
        bool is_site;
        bool needs_root = false;
    };
    auto other_user = [](const fs::path& path) { return ::lchown(path.c_str(), 65534, 65534) == 0; };
    auto add_permissions = [](const fs::path& path, fs::perms perms) { fs::permissions(path, perms, fs::perm_options::add); };
    std::vector<Case> cases {
        { "untouched, the runtime a link to the system's node",
            [&](const fs::path& f) {
                fs::remove(f / "runtime" / "node");
                fs::create_symlink(system_node, f / "runtime" / "node");
            },
            true },
        { "the folder writable by everyone", [&](const fs::path& f) { add_permissions(f, fs::perms::others_write); }, false },
        { "runtime writable by everyone", [&](const fs::path& f) { add_permissions(f / "runtime", fs::perms::others_write); }, false },
        { "runtime/node writable by everyone", [&](const fs::path& f) { add_permissions(f / "runtime" / "node", fs::perms::others_write); }, false },
        { "server.mjs writable by everyone", [&](const fs::path& f) { add_permissions(f / "server.mjs", fs::perms::others_write); }, false },
        { "server.mjs writable by another group",
            [&](const fs::path& f) {
                ASSERT_EQ(::chown((f / "server.mjs").c_str(), ::geteuid(), 65534), 0);
                add_permissions(f / "server.mjs", fs::perms::group_write);
            },
            false, true },
        { "the folder owned by another user", [&](const fs::path& f) { ASSERT_TRUE(other_user(f)); }, false, true },
        { "runtime/node owned by another user", [&](const fs::path& f) { ASSERT_TRUE(other_user(f / "runtime" / "node")); }, false, true },
        { "runtime/node a link owned by another user",
            [&](const fs::path& f) {
                fs::remove(f / "runtime" / "node");
                fs::create_symlink(system_node, f / "runtime" / "node");
                ASSERT_TRUE(other_user(f / "runtime" / "node"));
            },
            false, true },
        { "runtime/node a link to a file anyone can write",
            [&](const fs::path& f) {
                write_text(f / "open-node", "");
                add_permissions(f / "open-node", fs::perms::others_write);
                fs::remove(f / "runtime" / "node");
                fs::create_symlink(f / "open-node", f / "runtime" / "node");
            },
            false },
    };
    int index = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && !is_root)
            continue;
        auto folder = scratch.path() / std::to_string(index++) / "local-site";
        make_site(folder);
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        c.spoil(folder);
        EXPECT_EQ(is_site_folder(folder), c.is_site);
        EXPECT_EQ(find_site_folder({ .installed = folder }).has_value(), c.is_site);
    }
}

TEST(LocalSite, a_site_folder_needs_both_files_regular_with_links_followed)
{
    ScratchFolder scratch;
    auto real_node = scratch.path() / "node-binary";
    write_text(real_node, "");
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
        bool is_site;
    };
    std::vector<Case> cases {
        { "both regular files", [](const fs::path& f) { write_text(f / "server.mjs", ""); write_text(f / "runtime" / "node", ""); }, true },
        { "runtime/node a link to a file",
            [&](const fs::path& f) {
                write_text(f / "server.mjs", "");
                fs::create_directories(f / "runtime");
                fs::create_symlink(real_node, f / "runtime" / "node");
            },
            true },
        { "runtime/node a dangling link",
            [&](const fs::path& f) {
                write_text(f / "server.mjs", "");
                fs::create_directories(f / "runtime");
                fs::create_symlink(f / "gone", f / "runtime" / "node");
            },
            false },
        { "runtime/node a folder", [](const fs::path& f) { write_text(f / "server.mjs", ""); fs::create_directories(f / "runtime" / "node"); }, false },
        { "server.mjs a folder", [](const fs::path& f) { fs::create_directories(f / "server.mjs"); write_text(f / "runtime" / "node", ""); }, false },
        { "runtime/node missing", [](const fs::path& f) { write_text(f / "server.mjs", ""); }, false },
    };
    int index = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto folder = scratch.path() / std::to_string(index++);
        fs::create_directories(folder);
        c.make(folder);
        EXPECT_EQ(is_site_folder(folder), c.is_site);
    }
}

TEST(LocalSite, the_search_reads_the_variable_the_executable_and_the_working_folder)
{
    {
        testing::ScopedEnvironment variable("VORLANE_LOCAL_SITE", "/srv/site");
        auto search = search_from_environment();
        EXPECT_EQ(search.variable, "/srv/site");
        EXPECT_EQ(search.installed, fs::path("/usr/lib/vorlane/local-site"));
        ASSERT_TRUE(search.executable);
        EXPECT_EQ(search.executable->filename(), "vorlane-host-tests");
        EXPECT_EQ(search.working_folder, fs::current_path());
    }
    {
        testing::ScopedEnvironment variable("VORLANE_LOCAL_SITE", "/srv/\xff");
        EXPECT_FALSE(search_from_environment().variable);
    }
}

TEST(LocalSite, the_probe_address_comes_from_the_site_url)
{
    struct Case {
        std::string url;
        std::optional<std::pair<std::string, std::uint16_t>> expected;
    };
    for (auto const& [url, expected] : std::vector<Case> {
             { "http://127.0.0.1:4173", std::pair { "127.0.0.1", 4173 } },
             { "HTTP://localhost:5000/base/", std::pair { "localhost", 5000 } },
             { "http://[::1]:4173", std::pair { "::1", 4173 } },
             { "http://127.0.0.1", std::pair { "127.0.0.1", 80 } },
             { "http://127.0.0.1:4173?x=1", std::pair { "127.0.0.1", 4173 } },
             { "https://127.0.0.1:4173", std::nullopt },
             { "http://127.0.0.1:0", std::nullopt },
             { "http://127.0.0.1:65536", std::nullopt },
             { "http://127.0.0.1:12ab", std::nullopt },
             { "http://user@127.0.0.1:4173", std::nullopt },
             { "http://:4173", std::nullopt },
         }) {
        SCOPED_TRACE(url);
        auto address = site_address(url);
        ASSERT_EQ(address.has_value(), expected.has_value());
        if (address) {
            EXPECT_EQ(address->host, expected->first);
            EXPECT_EQ(address->port, expected->second);
        }
    }
}

}
}
