#include "fake_panel.hpp"

#include <cctype>

namespace vorlane::testing {

namespace {

// Written apart from the program's own encoder so that one cannot hide the
// other's mistake.
std::string form_encoded(std::string_view value)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_')
            out += char(c);
        else if (c == ' ')
            out += '+';
        else
            out += { '%', hex[c / 16], hex[c % 16] };
    }
    return out;
}

std::string form_decoded(std::string_view value)
{
    std::string out;
    for (std::size_t index = 0; index < value.size(); ++index) {
        if (value[index] == '+')
            out += ' ';
        else if (value[index] == '%' && index + 2 < value.size()) {
            out += char(std::stoi(std::string(value.substr(index + 1, 2)), nullptr, 16));
            index += 2;
        } else
            out += value[index];
    }
    return out;
}

std::vector<std::string> query_values(const std::vector<FakeRequest>& requests, std::string_view prefix)
{
    std::vector<std::string> values;
    for (auto const& request : requests) {
        if (request.path.starts_with(prefix))
            values.push_back(form_decoded(std::string_view(request.path).substr(prefix.size())));
    }
    return values;
}

}

std::string listing_body(const std::vector<PanelEntry>& entries)
{
    Json data = Json::array();
    for (auto const& entry : entries) {
        data.push_back({
            { "object", "file_object" },
            { "attributes", {
                                { "name", entry.name },
                                { "mode", entry.is_file ? "-rw-r--r--" : "drwxr-xr-x" },
                                { "mode_bits", entry.is_file ? "644" : "755" },
                                { "size", entry.is_file ? 1024 : 4096 },
                                { "is_file", entry.is_file },
                                { "is_symlink", entry.is_symlink },
                                { "mimetype", entry.is_file ? "text/plain" : "inode/directory" },
                                { "created_at", "2024-02-03T10:11:12+00:00" },
                                { "modified_at", "2024-02-03T10:11:12+00:00" },
                            } },
        });
    }
    return Json { { "object", "list" }, { "data", data } }.dump();
}

void FakePanel::folder(std::string_view path, const std::vector<PanelEntry>& entries)
{
    listing(path, FakeResponse::json(listing_body(entries)));
}

void FakePanel::listing(std::string_view path, FakeResponse response)
{
    m_server.on(list_path(path), std::move(response));
}

void FakePanel::file(std::string_view path, std::string content)
{
    file(path, FakeResponse::bytes(std::move(content), "text/plain"));
}

void FakePanel::file(std::string_view path, FakeResponse response)
{
    m_server.on(contents_path(path), std::move(response));
}

std::string FakePanel::list_path(std::string_view folder) const
{
    return "/api/client/servers/" + std::string(server_id) + "/files/list?directory=" + form_encoded(folder);
}

std::string FakePanel::contents_path(std::string_view file) const
{
    return "/api/client/servers/" + std::string(server_id) + "/files/contents?file=" + form_encoded(file);
}

std::vector<std::string> FakePanel::listed_folders() const
{
    return query_values(m_server.requests(), "/api/client/servers/" + std::string(server_id) + "/files/list?directory=");
}

std::vector<std::string> FakePanel::read_files() const
{
    return query_values(m_server.requests(), "/api/client/servers/" + std::string(server_id) + "/files/contents?file=");
}

}
