#include "bridge.hpp"
#include "projects/project_commands.hpp"

namespace vorlane {

// Every command the interface and the command line can call. Adding one is a
// line here; the dispatch never changes.
std::span<const Command> command_table()
{
    using enum CommandKind;
    static const std::vector<Command> table = {
        command("list_projects", Sync, list_projects),
        command("create_project", Sync, create_project, { "name", "gamemode" }),
        command("open_project", Sync, open_project, { "id" }),
        command("reveal_project", Sync, reveal_project, { "id" }),
        command("delete_project", Sync, delete_project, { "id" }),
    };
    return table;
}

}
