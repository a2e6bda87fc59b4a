#include "platform/process_table.hpp"
#include "platform/linux/descriptor.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace vorlane::platform {

namespace {

// An environment is small; the bound keeps a strange one from growing the read.
constexpr std::size_t environment_limit = std::size_t(4) << 20;
constexpr std::size_t stat_limit = 4096;

std::optional<std::string> read_proc_file(std::uint32_t pid, const char* name, std::size_t limit)
{
    std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid())
        return std::nullopt;
    std::string content;
    char buffer[8192];
    while (content.size() < limit) {
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        content.append(buffer, std::size_t(count));
    }
    return content;
}

// State letter and process group from /proc/PID/stat, whose second field (the
// program name, in parentheses) may itself hold spaces and parentheses.
bool leads_running_group(std::uint32_t pid)
{
    auto stat = read_proc_file(pid, "stat", stat_limit);
    if (!stat)
        return false;
    auto name_end = stat->rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= stat->size())
        return false;
    std::string_view rest = std::string_view(*stat).substr(name_end + 2);
    char state = rest.front();
    if (state == 'Z' || state == 'X' || state == 'x')
        return false;
    // Fields after the state: parent id, then process group.
    auto first_space = rest.find(' ');
    if (first_space == std::string_view::npos)
        return false;
    auto second_space = rest.find(' ', first_space + 1);
    auto third_space = rest.find(' ', second_space + 1);
    if (second_space == std::string_view::npos || third_space == std::string_view::npos)
        return false;
    std::string_view group = rest.substr(second_space + 1, third_space - second_space - 1);
    std::uint32_t group_id = 0;
    auto [end, error] = std::from_chars(group.data(), group.data() + group.size(), group_id);
    return error == std::errc() && group_id == pid;
}

bool environment_holds(std::uint32_t pid, std::string_view entry)
{
    auto environment = read_proc_file(pid, "environ", environment_limit);
    if (!environment)
        return false;
    std::string_view rest = *environment;
    while (!rest.empty()) {
        auto end = rest.find('\0');
        if (rest.substr(0, end) == entry)
            return true;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

}

std::vector<std::uint32_t> group_leaders_with_environment_entry(std::string_view entry)
{
    std::vector<std::uint32_t> found;
    DIR* listing = ::opendir("/proc");
    if (!listing)
        return found;
    while (auto* item = ::readdir(listing)) {
        std::uint32_t pid = 0;
        std::string_view name = item->d_name;
        auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error != std::errc() || end != name.data() + name.size() || pid == 0)
            continue;
        if (running_group_leader_with_entry(pid, entry))
            found.push_back(pid);
    }
    ::closedir(listing);
    std::sort(found.begin(), found.end());
    return found;
}

bool running_group_leader_with_entry(std::uint32_t pid, std::string_view entry)
{
    return pid != 0 && leads_running_group(pid) && environment_holds(pid, entry);
}

}
