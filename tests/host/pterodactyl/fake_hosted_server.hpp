#pragma once

// A panel server as a deploy sees it: the panel's client API on one loopback
// port and its Wings node on another, sharing one simulated file system of
// files and folders. The panel hands out signed upload addresses on the node,
// each with a token of its own that the node takes once, as Wings does (a
// token seen before answers 404); the node takes the multipart "files" field
// into the folder the query names, creating the folders on the way; the
// panel writes one file from a request's body (files/write, its folders
// created on the way, 204 No Content), lists folders, unpacks archives
// and deletes files and whole folders as it documents (a folder goes with
// everything in it; emptying a folder leaves it there), backs up, reports
// resources and keeps startup variables. Any step can be made to fail.

#include "json.hpp"
#include "support/fake_http_server.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vorlane::testing {

struct StartupVariable {
    std::string env_variable;
    std::string server_value;
    bool is_editable = true;
};

class FakeHostedServer {
public:
    static constexpr const char* server_id = "1a7ce997";
    // The signed upload tokens are this followed by their number.
    static constexpr const char* upload_token = "signed.upload.token.";

    FakeHostedServer();

    std::string panel_url() const { return m_panel.url(); }
    FakeHttpServer& panel() { return m_panel; }
    FakeHttpServer& node() { return m_node; }

    // "/api/client/servers/{id}" followed by `endpoint`.
    std::string endpoint_path(std::string_view endpoint) const;

    // The server's files, absolute path → content.
    std::map<std::string, std::string> files() const;
    void put_file(const std::string& path, std::string content);
    // The server's folders, absolute paths, "/" left out.
    std::set<std::string> folders() const;

    enum class Route { SignedUpload,
        PanelWrite };
    struct Upload {
        std::string directory;
        std::string name;
        std::string content_type;
        std::string content;
        Route route = Route::SignedUpload;
    };
    // Every file the server received, through the node's signed upload or
    // the panel's write endpoint, in order.
    std::vector<Upload> uploads() const;

    // Replaces the answer of an endpoint ("/files/decompress", …) from the
    // next request on; the node's upload is "upload". A replaced node answer
    // still spends the token, as Wings checks it first.
    void answer(const std::string& endpoint, FakeResponse response);
    void answer_as_usual(const std::string& endpoint);
    // The next `count` requests to the endpoint answer `response`, then the
    // usual answer comes back.
    void answer_next(const std::string& endpoint, int count, FakeResponse response);

    void startup_variables(std::vector<StartupVariable> variables);
    std::vector<StartupVariable> startup_variables() const;

    // Every request to either port, "METHOD path", in order.
    std::vector<std::string> request_lines() const;
    std::vector<FakeRequest> panel_requests() const { return m_panel.requests(); }
    std::vector<FakeRequest> node_requests() const { return m_node.requests(); }
    // The archives the node received, as entry name → content, in order.
    std::vector<std::map<std::string, std::string>> uploaded_archives() const;
    // The bodies of the POST /files/delete requests, in order.
    std::vector<Json> deletions() const;
    int backups_made() const;

private:
    using Usual = std::function<FakeResponse(const FakeRequest&)>;
    void route(const std::string& endpoint, FakeHttpServer& server, const std::string& path, Usual usual);

    FakeHttpServer m_panel;
    FakeHttpServer m_node;
    mutable std::mutex m_mutex;
    void add_file(const std::string& path, std::string content);
    void remove_entry(const std::string& path);

    std::map<std::string, std::string> m_files;
    std::set<std::string> m_folders;
    std::vector<Upload> m_uploads;
    std::map<std::string, std::optional<FakeResponse>> m_overrides;
    std::map<std::string, std::vector<FakeResponse>> m_queued;
    std::vector<std::map<std::string, std::string>> m_archives;
    std::vector<StartupVariable> m_variables;
    int m_backups = 0;
    int m_tokens_given = 0;
    std::set<std::string> m_tokens_spent;
};

// The entries of a ZIP held in memory.
std::map<std::string, std::string> zip_entries(const std::string& archive);

}
