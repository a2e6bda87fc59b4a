#include "lua_doctor/lua_rules.hpp"
#include "text/unicode.hpp"

#include <algorithm>
#include <optional>

namespace vorlane::lua_doctor {

namespace {

struct Finding {
    std::string_view severity;
    std::string_view message;
    std::string_view explanation;
    std::string_view impact;
    std::string_view recommendation;
};

constexpr Finding generic_think_hook {
    "WARNING",
    "Identifiant de hook trop générique",
    "Ce hook Think utilise « Think » comme identifiant. Garry's Mod identifie un hook par la combinaison de l’événement et de cet "
    "identifiant.",
    "Un autre addon qui déclare le même identifiant sur Think peut remplacer silencieusement cette fonction. Le comportement peut "
    "alors disparaître, devenir intermittent ou dépendre de l’ordre de chargement des addons.",
    "Remplacez l’identifiant par un nom unique et descriptif, par exemple « Vorlane_PlayerDataThink ». La logique ne change pas, "
    "mais le risque de collision est supprimé.",
};

constexpr Finding player_data_before_creation {
    "ERROR",
    "PlayerData peut être utilisé avant son initialisation",
    "Le fichier accède à PlayerData, mais aucune création de cette table n’a été trouvée dans le même fichier. Si elle n’est pas "
    "initialisée auparavant par un autre fichier, sa valeur sera nil.",
    "L’exécution peut s’arrêter avec une erreur « attempt to index a nil value ». La fonctionnalité concernée cessera de "
    "fonctionner et les instructions suivantes du hook ou du fichier ne seront pas exécutées.",
    "Initialisez la table avant son premier accès avec « PlayerData = PlayerData or {} », ou importez explicitement le fichier "
    "qui la crée avant celui-ci.",
};

constexpr Finding query_in_player_tick {
    "OPTIMIZATION",
    "Requête SQL exécutée dans un hook fréquent",
    "Une requête sql.Query est appelée depuis une logique PlayerTick. Ce type de hook peut s’exécuter très souvent et répéter le "
    "même accès à la base.",
    "Avec plusieurs joueurs, les lectures synchrones peuvent provoquer des micro-freezes, augmenter le temps de tick et ralentir "
    "progressivement le serveur.",
    "Chargez la donnée une fois à la connexion du joueur, conservez-la en mémoire, puis mettez le cache à jour uniquement lorsque "
    "la valeur change.",
};

constexpr std::size_t not_found = std::string_view::npos;

// A fixed needle. The standard search (memchr for the first byte, then a
// compare) runs about three times as fast on Lua text as a Boyer-Moore-Horspool
// searcher, whose per-byte table lookups cost more than its skips save on
// needles this short (measured for bench/lua-scan).
class Pattern {
public:
    explicit constexpr Pattern(std::string_view needle)
        : m_needle(needle)
    {
    }

    std::size_t find(std::string_view text, std::size_t from = 0) const { return text.find(m_needle, from); }

    bool occurs_in(std::string_view text) const { return find(text) != not_found; }

private:
    std::string_view m_needle;
};

constexpr Pattern hook_registration { "hook.Add(" };
constexpr Pattern think_pair_double_quoted { "\"Think\", \"Think\"" };
constexpr Pattern think_pair_single_quoted { "'Think', 'Think'" };
constexpr Pattern player_data_use { "PlayerData." };
constexpr Pattern player_data_creation { "PlayerData =" };
constexpr Pattern query_call { "sql.Query(" };
constexpr Pattern player_tick { "PlayerTick" };

// Offsets of one line in the text, its line feed left out. No pattern holds a
// line feed, so a match in the text lies wholly inside one line, and the same
// match is in the trimmed line since no pattern starts or ends with space.
struct Line {
    std::size_t start;
    std::size_t end;
};

Line line_around(std::string_view text, std::size_t offset)
{
    std::size_t before = offset == 0 ? not_found : text.rfind('\n', offset - 1);
    std::size_t after = text.find('\n', offset);
    return { before == not_found ? 0 : before + 1, after == not_found ? text.size() : after };
}

// Line numbers for offsets met in increasing order, counting each byte once.
class LineNumbers {
public:
    explicit LineNumbers(std::string_view text)
        : m_text(text)
    {
    }

    std::uint64_t at(std::size_t offset)
    {
        m_number += std::uint64_t(std::count(m_text.begin() + m_counted, m_text.begin() + offset, '\n'));
        m_counted = offset;
        return m_number;
    }

private:
    std::string_view m_text;
    std::size_t m_counted = 0;
    std::uint64_t m_number = 1;
};

// The finding that ends a file's analysis, if any: the first line that uses
// PlayerData in a file that never creates it, or that queries SQL in a file
// mentioning PlayerTick. On one line the PlayerData test comes first.
struct Ending {
    const Finding* finding;
    Line line;
};

std::optional<Ending> ending_of(std::string_view text)
{
    std::optional<Ending> ending;
    // The whole-text tests only run when the line test can fire at all.
    if (std::size_t use = player_data_use.find(text); use != not_found && !player_data_creation.occurs_in(text))
        ending = Ending { &player_data_before_creation, line_around(text, use) };
    std::string_view before_ending = ending ? text.substr(0, ending->line.start) : text;
    if (std::size_t query = query_call.find(before_ending); query != not_found && player_tick.occurs_in(text))
        ending = Ending { &query_in_player_tick, line_around(text, query) };
    return ending;
}

void append(std::vector<LuaIssue>& issues, const Finding& finding, std::string_view file, std::uint64_t line,
    std::string_view line_text)
{
    issues.push_back(LuaIssue {
        std::string(file),
        line,
        std::string(finding.severity),
        std::string(finding.message),
        std::string(finding.explanation),
        std::string(finding.impact),
        std::string(finding.recommendation),
        std::string(text::trim_whitespace(line_text)),
    });
}

std::string_view text_of(std::string_view text, Line line)
{
    return text.substr(line.start, line.end - line.start);
}

}

// Searches the text for each pattern instead of testing every line: the
// findings are the same, and a file without any pattern costs a few fast
// passes rather than a split into lines.
void analyze_lua_text(std::string_view file, std::string_view text, std::vector<LuaIssue>& issues)
{
    std::optional<Ending> ending = ending_of(text);
    std::size_t limit = ending ? ending->line.end : text.size();
    LineNumbers numbers(text);
    for (std::size_t found = hook_registration.find(text); found < limit;) {
        Line line = line_around(text, found);
        std::string_view line_text = text_of(text, line);
        if (think_pair_double_quoted.occurs_in(line_text) || think_pair_single_quoted.occurs_in(line_text))
            append(issues, generic_think_hook, file, numbers.at(line.start), line_text);
        found = hook_registration.find(text, line.end);
    }
    if (ending)
        append(issues, *ending->finding, file, numbers.at(ending->line.start), text_of(text, ending->line));
}

}
