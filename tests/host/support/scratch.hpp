#pragma once

// A temporary folder per test, and environment variables set for the span of
// one test: every test builds its own world and leaves nothing behind.

#include <filesystem>
#include <optional>
#include <string>

namespace vorlane::testing {

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

class ScopedEnvironment {
public:
    // An empty optional unsets the variable.
    ScopedEnvironment(std::string name, std::optional<std::string> value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& content);

// A data directory of its own: LOCALAPPDATA points into a scratch folder.
class DataDirectoryTest {
public:
    DataDirectoryTest();
    std::filesystem::path data_directory() const { return m_scratch.path() / "Vorlane" / "desktop-data"; }
    std::filesystem::path list_path() const { return data_directory() / "projects.json"; }
    const ScratchFolder& scratch() const { return m_scratch; }

private:
    ScratchFolder m_scratch;
    ScopedEnvironment m_local_app_data;
};

}
