#pragma once

#include "platform/file_handle.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane::platform {

// Shows a folder in the desktop's file manager.
std::expected<void, std::string> reveal_folder(const std::string& folder);

// Shows a web address in the user's browser. The caller vouches for the
// address: it is handed to the desktop's opener as it is.
std::expected<void, std::string> open_web_address(const std::string& address);

// How a child process ended.
struct ExitStatus {
    enum class Kind { Exited,
        Signalled };
    Kind kind = Kind::Exited;
    int code = 0; // the exit code, or the signal's number

    bool success() const { return kind == Kind::Exited && code == 0; }
};

// "exit code: N" (a code with its high bit set in lower-case hexadecimal,
// "0x…"), or "signal N (NAME)" for a process ended by a signal.
std::string exit_status_text(const ExitStatus& status);

enum class LogOpening { Replace,
    Append };

// A log file that a child's standard output and standard error both go to.
// Opened for appending, so that what the program writes itself and what the
// child prints follow each other in order. Never opened through a link.
class ProcessLog {
public:
    static std::expected<ProcessLog, std::string> open(const std::filesystem::path& path, LogOpening opening);

    std::expected<void, std::string> write(std::string_view bytes);
    const FileHandle& file() const { return m_file; }

private:
    explicit ProcessLog(FileHandle file);
    FileHandle m_file;
};

// A process group of its own keeps a child out of the studio's terminal
// signals; a session of its own also lets it outlive the studio.
enum class ProcessGrouping { OwnGroup,
    OwnSession };

struct ProcessLaunch {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    std::filesystem::path working_directory;
    const ProcessLog* output = nullptr; // standard output and standard error
    ProcessGrouping grouping = ProcessGrouping::OwnGroup;
    // "NAME=value" entries added to the studio's own environment.
    std::vector<std::string> extra_environment;
};

// A process as the system numbers it; 0 names none.
struct ProcessId {
    std::uint32_t value = 0;

    friend bool operator==(ProcessId, ProcessId) = default;
};

// Starts the program with standard input from the null device. The process
// id is the id of its group (and session) too.
std::expected<ProcessId, std::string> start_process(const ProcessLaunch& launch);

// Blocks until the child ends and collects it.
std::expected<ExitStatus, std::string> wait_for_exit(ProcessId process);

// Collects the child when it has ended; nothing while it runs.
std::expected<std::optional<ExitStatus>, std::string> exit_status_if_ended(ProcessId process);

// Leaves a running child on its own: a background thread collects it when it
// ends, so that it never lingers as a zombie of the studio.
void let_go(ProcessId process);

// Whether the running process's environment holds this exact "NAME=value"
// entry. A process that does not exist (or has ended) holds nothing.
bool process_environment_contains(ProcessId process, std::string_view entry);

// The value of the running process's NAME=value environment entry, read as
// the process started (children inherit it, across new sessions and double
// forks); nothing when the process does not exist, is another user's, or
// lacks the entry.
std::optional<std::string> process_environment_value(std::uint32_t pid, std::string_view name);

// Every running process of this user, this one left out, whose environment
// holds this exact "NAME=value" entry.
std::vector<std::uint32_t> processes_with_environment_entry(std::string_view entry);

// The live processes (zombies left out) whose process group or session has
// this id, its leader included while it lives.
std::vector<std::uint32_t> processes_in_group_or_session(std::uint32_t id);

enum class ProcessSignal { Terminate,
    Kill };

// SIGTERM (a chance to save and quit) or SIGKILL to one process.
std::expected<void, std::string> send_signal(std::uint32_t pid, ProcessSignal signal);

// Kills every process of the group led by this process.
std::expected<void, std::string> kill_process_group(ProcessId process);

}
