#include "command_line.hpp"

#include <iostream>
#include <iterator>

namespace vorlane {

std::string_view usage_text()
{
    return "Usage : vorlane-desktop\n"
           "        vorlane-desktop call COMMANDE [OBJET-JSON | -]\n"
           "        vorlane-desktop --commands\n"
           "        vorlane-desktop --version\n"
           "        vorlane-desktop --help\n"
           "\n"
           "Sans argument, ouvre la fenêtre du studio Vorlane.\n"
           "\n"
           "  call COMMANDE [OBJET-JSON | -]\n"
           "              exécute une commande du studio sans ouvrir de fenêtre ; ses arguments\n"
           "              forment un objet JSON, lu sur l’entrée standard quand il vaut « - ».\n"
           "              Le résultat s’écrit en JSON sur la sortie standard (état 0), un échec\n"
           "              sur la sortie d’erreur (état 1) ; un appel refusé sort avec l’état 2.\n"
           "  --commands  liste en JSON les commandes, leur genre et leurs arguments.\n"
           "  --version   affiche le nom et la version du programme.\n"
           "  --help      affiche cette aide.\n"
           "\n"
           "Les données vivent dans $LOCALAPPDATA/Vorlane/desktop-data, sinon dans\n"
           "Vorlane/desktop-data sous $XDG_DATA_HOME ou ~/.local/share.\n"
           "Voir vorlane-desktop(1).\n";
}

int run_call(Dispatcher& dispatcher, const std::vector<std::string>& arguments, std::istream& input, std::ostream& output,
    std::ostream& errors)
{
    if (arguments.empty() || arguments.size() > 2) {
        errors << "Usage : vorlane-desktop call COMMANDE [OBJET-JSON | -]\n";
        return 2;
    }
    std::string const& name = arguments[0];

    Json call_arguments = Json::object();
    if (arguments.size() == 2) {
        std::string text = arguments[1];
        if (text == "-")
            text.assign(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
        try {
            call_arguments = Json::parse(text);
        } catch (Json::exception const& error) {
            errors << "Arguments illisibles : " << error.what() << '\n';
            return 2;
        }
        if (!call_arguments.is_object()) {
            errors << "Les arguments doivent former un objet JSON.\n";
            return 2;
        }
    }

    Answer answer = dispatcher.run_here(name, call_arguments);

    switch (answer.kind) {
    case Answer::Kind::Success:
        output << std::move(answer).value_text() << '\n';
        return 0;
    case Answer::Kind::Failure:
        errors << answer.text << '\n';
        return 1;
    case Answer::Kind::Rejection:
        errors << answer.text << '\n';
        return 2;
    }
    return 2;
}

}
