#include "net/form_encoding.hpp"
#include "net/http_client.hpp"

namespace vorlane::net {

std::string form_encode(const std::vector<FormField>& fields)
{
    std::string body;
    for (auto const& [name, value] : fields) {
        if (!body.empty())
            body += '&';
        body += form_url_encode(name);
        body += '=';
        body += form_url_encode(value);
    }
    return body;
}

}
