#include "command_line.hpp"

#include <iostream>
#include <iterator>

namespace vorlane {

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
