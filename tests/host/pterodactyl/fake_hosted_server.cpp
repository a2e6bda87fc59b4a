#include "fake_hosted_server.hpp"

#include <zip.h>

#include <algorithm>
#include <stdexcept>

namespace vorlane::testing {

namespace {

std::string panel_error(int status, const std::string& code, const std::string& detail)
{
    Json body { { "errors", Json::array({ { { "code", code }, { "status", std::to_string(status) }, { "detail", detail } } }) } };
    return body.dump();
}

// The "files" part of a multipart form, as the node reads it.
std::optional<std::string> multipart_file(const FakeRequest& request)
{
    auto type = request.headers.count("content-type") ? request.headers.at("content-type") : std::string();
    auto marker = type.find("boundary=");
    if (!type.starts_with("multipart/form-data") || marker == std::string::npos)
        return std::nullopt;
    auto boundary = "--" + type.substr(marker + 9);
    auto const& body = request.body;
    if (!body.starts_with(boundary + "\r\n"))
        return std::nullopt;
    auto head_end = body.find("\r\n\r\n");
    if (head_end == std::string::npos || body.substr(0, head_end).find("name=\"files\"") == std::string::npos)
        return std::nullopt;
    auto end = body.rfind("\r\n" + boundary + "--");
    if (end == std::string::npos || end < head_end + 4)
        return std::nullopt;
    return body.substr(head_end + 4, end - head_end - 4);
}

std::string file_name_of(const FakeRequest& request)
{
    auto marker = request.body.find("filename=\"");
    auto end = request.body.find('"', marker + 10);
    return request.body.substr(marker + 10, end - marker - 10);
}

std::string part_content_type(const FakeRequest& request)
{
    auto marker = request.body.find("Content-Type: ");
    auto end = request.body.find("\r\n", marker);
    return marker == std::string::npos ? std::string() : request.body.substr(marker + 14, end - marker - 14);
}

// The value of one query parameter, %-decoded.
std::string query_value(const std::string& path, const std::string& name)
{
    auto marker = path.find(name + "=");
    while (marker != std::string::npos && marker > 0 && path[marker - 1] != '?' && path[marker - 1] != '&')
        marker = path.find(name + "=", marker + 1);
    if (marker == std::string::npos)
        return {};
    auto start = marker + name.size() + 1;
    auto raw = path.substr(start, path.find('&', start) - start);
    std::string value;
    for (std::size_t index = 0; index < raw.size(); ++index) {
        if (raw[index] == '%' && index + 2 < raw.size()) {
            value += char(std::stoi(raw.substr(index + 1, 2), nullptr, 16));
            index += 2;
        } else {
            value += raw[index] == '+' ? ' ' : raw[index];
        }
    }
    return value;
}

std::string without_trailing_slash(std::string path)
{
    while (path.size() > 1 && path.ends_with('/'))
        path.pop_back();
    return path;
}

std::string joined(const std::string& root, const std::string& name)
{
    if (root == "/" || root.empty())
        return "/" + name;
    return root + "/" + name;
}

}

std::map<std::string, std::string> zip_entries(const std::string& archive)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    zip_t* opened = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!opened) {
        if (source)
            zip_source_free(source);
        throw std::runtime_error("not a ZIP archive");
    }
    std::map<std::string, std::string> entries;
    for (zip_int64_t index = 0; index < zip_get_num_entries(opened, 0); ++index) {
        zip_stat_t status;
        zip_stat_index(opened, zip_uint64_t(index), 0, &status);
        std::string content(status.size, '\0');
        zip_file_t* file = zip_fopen_index(opened, zip_uint64_t(index), 0);
        if (!file || zip_fread(file, content.data(), content.size()) != zip_int64_t(content.size()))
            throw std::runtime_error("unreadable ZIP entry");
        zip_fclose(file);
        entries[status.name] = content;
    }
    zip_discard(opened);
    return entries;
}

FakeHostedServer::FakeHostedServer()
{
    route("/files/upload", m_panel, endpoint_path("/files/upload"), [this](const FakeRequest&) {
        std::lock_guard lock(m_mutex);
        auto token = std::string(upload_token) + std::to_string(++m_tokens_given);
        Json body { { "object", "signed_url" }, { "attributes", { { "url", m_node.url("/upload/file?token=" + token) } } } };
        return FakeResponse::json(body.dump());
    });
    route("upload", m_node, "/upload/file?token=*", [this](const FakeRequest& request) {
        auto file = multipart_file(request);
        if (request.method != "POST" || !file)
            return FakeResponse::json("{\"error\":\"no file\"}", 400);
        auto directory = query_value(request.path, "directory");
        std::lock_guard lock(m_mutex);
        auto name = file_name_of(request);
        add_file(joined(without_trailing_slash(directory), name), *file);
        m_uploads.push_back({ directory, name, part_content_type(request), *file });
        if (name.ends_with(".zip"))
            m_archives.push_back(zip_entries(*file));
        return FakeResponse { 200, "" };
    });
    route("/files/write", m_panel, endpoint_path("/files/write?file=*"), [this](const FakeRequest& request) {
        if (request.method != "POST")
            return FakeResponse::json(panel_error(405, "MethodNotAllowedHttpException", "Method not allowed."), 405);
        auto path = query_value(request.path, "file");
        if (path.empty())
            return FakeResponse::json(panel_error(422, "ValidationException", "The file field is required."), 422);
        path = "/" + path.substr(path.find_first_not_of('/') == std::string::npos ? path.size() : path.find_first_not_of('/'));
        std::lock_guard lock(m_mutex);
        if (m_folders.contains(path))
            return FakeResponse::json(panel_error(400, "HttpException", "Cannot write file, name conflicts with an existing directory by the same name."), 400);
        add_file(path, request.body);
        auto slash = path.rfind('/');
        auto content_type = request.headers.count("content-type") ? request.headers.at("content-type") : std::string();
        m_uploads.push_back({ slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1), content_type, request.body, Route::PanelWrite });
        return FakeResponse { 204, "" };
    });
    route("/files/decompress", m_panel, endpoint_path("/files/decompress"), [this](const FakeRequest& request) {
        auto body = Json::parse(request.body, nullptr, false);
        std::lock_guard lock(m_mutex);
        auto found = m_files.find(joined(body.value("root", ""), body.value("file", "")));
        if (request.method != "POST" || found == m_files.end())
            return FakeResponse::json(panel_error(404, "NotFoundHttpException", "The requested resource was not found on this server."), 404);
        for (auto const& [name, content] : zip_entries(found->second))
            add_file(joined(body.value("root", ""), name), content);
        return FakeResponse { 204, "" };
    });
    route("/files/delete", m_panel, endpoint_path("/files/delete"), [this](const FakeRequest& request) {
        auto body = Json::parse(request.body, nullptr, false);
        std::lock_guard lock(m_mutex);
        for (auto const& name : body.value("files", Json::array()))
            remove_entry(joined(without_trailing_slash(body.value("root", "")), name.get<std::string>()));
        return FakeResponse { 204, "" };
    });
    route("/files/list", m_panel, endpoint_path("/files/list?directory=*"), [this](const FakeRequest& request) {
        auto directory = without_trailing_slash(query_value(request.path, "directory"));
        std::lock_guard lock(m_mutex);
        if (directory != "/" && !m_folders.contains(directory))
            return FakeResponse::json(panel_error(404, "NotFoundHttpException", "The requested resource could not be found on the server."), 404);
        auto prefix = directory == "/" ? std::string("/") : directory + "/";
        Json data = Json::array();
        auto entry = [](const std::string& name, bool is_file) {
            return Json { { "object", "file_object" },
                { "attributes", { { "name", name }, { "mode", is_file ? "-rw-r--r--" : "drwxr-xr-x" }, { "size", is_file ? 1024 : 4096 }, { "is_file", is_file }, { "is_symlink", false }, { "mimetype", is_file ? "text/plain" : "inode/directory" } } } };
        };
        for (auto const& folder : m_folders)
            if (folder.starts_with(prefix) && folder.find('/', prefix.size()) == std::string::npos)
                data.push_back(entry(folder.substr(prefix.size()), false));
        for (auto const& [path, content] : m_files)
            if (path.starts_with(prefix) && path.find('/', prefix.size()) == std::string::npos)
                data.push_back(entry(path.substr(prefix.size()), true));
        return FakeResponse::json(Json { { "object", "list" }, { "data", data } }.dump());
    });
    route("/backups", m_panel, endpoint_path("/backups"), [this](const FakeRequest&) {
        std::lock_guard lock(m_mutex);
        ++m_backups;
        return FakeResponse::json(R"({"object":"backup","attributes":{"uuid":"b1","name":"Vorlane","is_successful":false}})");
    });
    route("/startup", m_panel, endpoint_path("/startup"), [this](const FakeRequest&) {
        std::lock_guard lock(m_mutex);
        Json data = Json::array();
        for (auto const& variable : m_variables)
            data.push_back({ { "object", "egg_variable" },
                { "attributes", { { "name", variable.env_variable }, { "description", "" }, { "env_variable", variable.env_variable }, { "default_value", "" }, { "server_value", variable.server_value }, { "is_editable", variable.is_editable }, { "rules", "required|string" } } } });
        return FakeResponse::json(Json { { "object", "list" }, { "data", data }, { "meta", { { "startup_command", "./srcds_run" } } } }.dump());
    });
    route("/startup/variable", m_panel, endpoint_path("/startup/variable"), [this](const FakeRequest& request) {
        auto body = Json::parse(request.body, nullptr, false);
        std::lock_guard lock(m_mutex);
        for (auto& variable : m_variables)
            if (request.method == "PUT" && variable.env_variable == body.value("key", "") && variable.is_editable) {
                variable.server_value = body.value("value", "");
                return FakeResponse::json(Json { { "object", "egg_variable" }, { "attributes", { { "env_variable", variable.env_variable } } } }.dump());
            }
        return FakeResponse::json(panel_error(400, "BadRequestHttpException", "The environment variable you are trying to edit does not exist."), 400);
    });
    route("/power", m_panel, endpoint_path("/power"), [](const FakeRequest&) { return FakeResponse { 204, "" }; });
    route("/resources", m_panel, endpoint_path("/resources"), [](const FakeRequest&) {
        return FakeResponse::json(R"({"object":"stats","attributes":{"current_state":"running","is_suspended":false,"resources":{"memory_bytes":536870912,"cpu_absolute":12.5,"disk_bytes":1073741824,"network_rx_bytes":1000,"network_tx_bytes":2000,"uptime":3600000}}})");
    });
}

std::string FakeHostedServer::endpoint_path(std::string_view endpoint) const
{
    return "/api/client/servers/" + std::string(server_id) + std::string(endpoint);
}

void FakeHostedServer::route(const std::string& endpoint, FakeHttpServer& server, const std::string& path, Usual usual)
{
    server.on(path, [this, endpoint, usual](const FakeRequest& request) {
        {
            std::lock_guard lock(m_mutex);
            // Wings reads the upload token before anything else and remembers
            // its unique id: a second request with it is refused, whatever
            // became of the first.
            if (endpoint == "upload") {
                auto token = query_value(request.path, "token");
                auto prefix = std::string_view(upload_token);
                bool issued = token.starts_with(prefix) && token.size() > prefix.size()
                    && token.find_first_not_of("0123456789", prefix.size()) == std::string::npos
                    && std::stoll(token.substr(prefix.size())) <= m_tokens_given;
                if (!issued || !m_tokens_spent.insert(token).second)
                    return FakeResponse::json(R"({"error":"The requested resource was not found on this server."})", 404);
            }
            auto& queued = m_queued[endpoint];
            if (!queued.empty()) {
                auto response = queued.front();
                queued.erase(queued.begin());
                return response;
            }
            if (auto& fixed = m_overrides[endpoint])
                return *fixed;
        }
        return usual(request);
    });
}

std::map<std::string, std::string> FakeHostedServer::files() const
{
    std::lock_guard lock(m_mutex);
    return m_files;
}

void FakeHostedServer::put_file(const std::string& path, std::string content)
{
    std::lock_guard lock(m_mutex);
    add_file(path, std::move(content));
}

std::set<std::string> FakeHostedServer::folders() const
{
    std::lock_guard lock(m_mutex);
    return m_folders;
}

std::vector<FakeHostedServer::Upload> FakeHostedServer::uploads() const
{
    std::lock_guard lock(m_mutex);
    return m_uploads;
}

void FakeHostedServer::add_file(const std::string& path, std::string content)
{
    for (auto slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        m_folders.insert(path.substr(0, slash));
    m_files[path] = std::move(content);
}

void FakeHostedServer::remove_entry(const std::string& path)
{
    m_files.erase(path);
    if (!m_folders.erase(path))
        return;
    // A folder goes with everything in it.
    auto inside = path + "/";
    std::erase_if(m_files, [&inside](auto const& file) { return file.first.starts_with(inside); });
    std::erase_if(m_folders, [&inside](auto const& folder) { return folder.starts_with(inside); });
}

void FakeHostedServer::answer(const std::string& endpoint, FakeResponse response)
{
    std::lock_guard lock(m_mutex);
    m_overrides[endpoint] = std::move(response);
}

void FakeHostedServer::answer_as_usual(const std::string& endpoint)
{
    std::lock_guard lock(m_mutex);
    m_overrides[endpoint].reset();
}

void FakeHostedServer::answer_next(const std::string& endpoint, int count, FakeResponse response)
{
    std::lock_guard lock(m_mutex);
    for (int index = 0; index < count; ++index)
        m_queued[endpoint].push_back(response);
}

void FakeHostedServer::startup_variables(std::vector<StartupVariable> variables)
{
    std::lock_guard lock(m_mutex);
    m_variables = std::move(variables);
}

std::vector<StartupVariable> FakeHostedServer::startup_variables() const
{
    std::lock_guard lock(m_mutex);
    return m_variables;
}

std::vector<std::string> FakeHostedServer::request_lines() const
{
    // Both ports' requests in the order they arrived; queries left out.
    std::vector<std::pair<std::uint64_t, std::string>> lines;
    for (auto const& request : m_panel.requests()) {
        auto path = request.path.substr(endpoint_path("").size());
        lines.emplace_back(request.arrival, request.method + " " + path.substr(0, path.find('?')));
    }
    for (auto const& request : m_node.requests())
        lines.emplace_back(request.arrival, request.method + " node" + request.path.substr(0, request.path.find('?')));
    std::ranges::sort(lines);
    std::vector<std::string> ordered;
    for (auto& [arrival, line] : lines)
        ordered.push_back(std::move(line));
    return ordered;
}

std::vector<std::map<std::string, std::string>> FakeHostedServer::uploaded_archives() const
{
    std::lock_guard lock(m_mutex);
    return m_archives;
}

std::vector<Json> FakeHostedServer::deletions() const
{
    std::vector<Json> bodies;
    for (auto const& request : m_panel.requests())
        if (request.path == endpoint_path("/files/delete"))
            bodies.push_back(Json::parse(request.body, nullptr, false));
    return bodies;
}

int FakeHostedServer::backups_made() const
{
    std::lock_guard lock(m_mutex);
    return m_backups;
}

}
