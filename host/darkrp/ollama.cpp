/*
 * Talks to the local Ollama engine over HTTP. ollama_status asks /api/tags with a short time
 * limit. It turns a refused connection or a non-success status into an "offline" status value
 * rather than an error, and fails only on a body that is not JSON. ollama_pull_model posts a
 * non-streaming pull and waits up to the long pull limit for the single answer.
 */
#include "darkrp/ollama.hpp"
#include "darkrp/ai_planner.hpp"
#include "errors.hpp"
#include "net/http_client.hpp"
#include "outside_addresses.hpp"

#include <algorithm>

namespace vorlane::darkrp {

namespace {

OllamaStatus offline_status(std::string message)
{
    // Offline means not online and the recommended model not installed, with an empty model list.
    // The default model is still named so the page can offer it.
    return OllamaStatus { false, std::string(default_ai_model), false, {}, std::move(message) };
}

std::vector<std::string> model_names(const nlohmann::json& tags)
{
    std::vector<std::string> names;
    // Tolerant of any shape. A non-object root, or a missing or non-array "models", gives an empty
    // list. Entries without a string "name" are skipped, so {"models":[{"name":"a"},{"size":1}]}
    // gives ["a"].
    auto models = tags.is_object() ? tags.find("models") : tags.end();
    if (models == tags.end() || !models->is_array())
        return names;
    for (auto const& model : *models) {
        if (!model.is_object())
            continue;
        auto name = model.find("name");
        if (name != model.end() && name->is_string())
            names.push_back(name->get<std::string>());
    }
    return names;
}

}

bool is_recommended_model(std::string_view name)
{
    // For a default named "m", "m" and "m:latest" match. "m-instruct" fails, because the character
    // after "m" must be ':'.
    return name == default_ai_model || (name.starts_with(default_ai_model) && name.substr(default_ai_model.size()).starts_with(':'));
}

std::expected<OllamaStatus, std::string> ollama_status()
{
    auto client = TRY(net::HttpClient::create({ .time_limit = ollama_status_time_limit }));
    auto answer = client.get(outside_addresses::ollama_url() + "/api/tags");
    if (!answer) {
        // An answer whose body broke off still said what its status was.
        if (answer.error().stage == net::HttpFailureStage::ReadingBody && !net::is_success_status(answer.error().status))
            return offline_status("Ollama répond avec le statut " + net::status_text(answer.error().status) + ".");
        return offline_status("Ollama n'est pas démarré sur cet ordinateur.");
    }
    if (!net::is_success_status(answer->status))
        return offline_status("Ollama répond avec le statut " + net::status_text(answer->status) + ".");
    nlohmann::json tags;
    try {
        tags = nlohmann::json::parse(answer->body);
    } catch (const nlohmann::json::exception& error) {
        return fail("Réponse Ollama illisible : " + net::error_excerpt(error.what()));
    }
    auto names = model_names(tags);
    // True when at least one installed name is the default model or one of its tags.
    bool recommended = std::ranges::any_of(names, is_recommended_model);
    return OllamaStatus { true, std::string(default_ai_model), recommended, std::move(names),
        "Moteur local détecté. Les données restent sur ce PC." };
}

std::expected<std::string, std::string> ollama_pull_model(const std::string& model)
{
    auto name = normalize_model_name(model);
    // Without streaming, the engine answers once the model is pulled.
    auto client = TRY(net::HttpClient::create({ .time_limit = ollama_pull_time_limit, .stall_limit = ollama_pull_time_limit }));
    nlohmann::json body = { { "model", name }, { "stream", false } };
    auto answer = client.post_json(outside_addresses::ollama_url() + "/api/pull", body.dump());
    int status = 0;
    // A body read failure still carries the status, which alone decides the outcome. A failure at
    // an earlier stage means the engine could not be reached.
    if (answer)
        status = answer->status;
    else if (answer.error().stage == net::HttpFailureStage::ReadingBody)
        status = answer.error().status; // the body is not examined
    else
        return fail("Ollama est introuvable. Installez-le puis démarrez-le : " + answer.error().text);
    // Status 0 from a failed body read is not a success, so it is refused here too.
    if (!net::is_success_status(status))
        return fail("Installation du modèle refusée par Ollama (HTTP " + net::status_text(status) + ").");
    return "Le modèle " + name + " est installé et prêt.";
}

}
