#include "keyring_tools.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <sstream>

namespace vorlane::testing {

namespace {

struct RunResult {
    int status = -1;
    std::string output;
};

// Project ids are UUIDs made by the studio: safe to place in a command line.
RunResult run(const std::string& command)
{
    RunResult result;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>/dev/null").c_str(), "r"), ::pclose);
    if (!pipe)
        return result;
    std::array<char, 4096> buffer {};
    while (auto read = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
        result.output.append(buffer.data(), read);
    result.status = ::pclose(pipe.release());
    return result;
}

std::string attributes_of(const std::string& project_id)
{
    return "service 'Vorlane Pterodactyl' username '" + project_id + "'";
}

}

std::optional<std::string> keyring_secret_of(const std::string& project_id)
{
    auto found = run("secret-tool lookup " + attributes_of(project_id));
    if (found.status != 0)
        return std::nullopt;
    return found.output;
}

std::optional<std::string> keyring_label_of(const std::string& project_id)
{
    auto found = run("secret-tool search --all " + attributes_of(project_id));
    std::istringstream lines(found.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("label = "))
            return line.substr(8);
    }
    return std::nullopt;
}

void remove_keyring_entry(const std::string& project_id)
{
    ASSERT_EQ(run("secret-tool clear " + attributes_of(project_id)).status, 0);
}

void store_keyring_entry_by_hand(const std::string& project_id, const std::string& secret)
{
    ASSERT_EQ(run("printf '%s' '" + secret + "' | secret-tool store --label=manuel " + attributes_of(project_id)).status, 0);
}

}
