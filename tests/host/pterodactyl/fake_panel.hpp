#pragma once

// A Pterodactyl panel's client file API on a loopback port, with the shapes
// the panel documents: folder listings under
// /api/client/servers/{id}/files/list?directory=… and file contents under
// …/files/contents?file=…, query values form-encoded. Anything not set up
// answers 404, as the panel does for a folder that does not exist.

#include "json.hpp"
#include "support/fake_http_server.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vorlane::testing {

struct PanelEntry {
    std::string name;
    bool is_file = true;
    bool is_symlink = false;
};

inline PanelEntry folder_entry(std::string name) { return { std::move(name), false, false }; }
inline PanelEntry file_entry(std::string name) { return { std::move(name), true, false }; }

class FakePanel {
public:
    static constexpr const char* server_id = "1a7ce997";

    FakeHttpServer& server() { return m_server; }
    std::string url() const { return m_server.url(); }

    void folder(std::string_view path, const std::vector<PanelEntry>& entries);
    void listing(std::string_view path, FakeResponse response);
    void file(std::string_view path, std::string content);
    void file(std::string_view path, FakeResponse response);

    std::string list_path(std::string_view folder) const;
    std::string contents_path(std::string_view file) const;

    // The folders listed and the files read, in the order they were asked for.
    std::vector<std::string> listed_folders() const;
    std::vector<std::string> read_files() const;

private:
    FakeHttpServer m_server;
};

// A listing answer as the panel writes it.
std::string listing_body(const std::vector<PanelEntry>& entries);

}
