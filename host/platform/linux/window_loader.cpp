#include "platform/window.hpp"
#include "window/window_module.hpp"

#include <array>
#include <filesystem>
#include <iostream>
#include <dlfcn.h>

namespace vorlane::platform {

namespace {

namespace fs = std::filesystem;

std::expected<WindowModuleEntry*, std::string> load_window_module()
{
    std::error_code error;
    auto executable = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return std::unexpected("l’emplacement du programme est illisible (" + error.message() + ")");
    auto folder = executable.parent_path();
    std::array candidates { folder / window_module_file, folder / ".." / "lib" / "vorlane" / window_module_file };
    std::string reasons;
    for (auto const& candidate : candidates) {
        // Never closed: GTK and WebKit do not support being unloaded.
        void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            if (!reasons.empty())
                reasons += " ; ";
            reasons += ::dlerror();
            continue;
        }
        if (void* entry = ::dlsym(module, window_module_entry))
            return reinterpret_cast<WindowModuleEntry*>(entry);
        return std::unexpected("le module de la fenêtre est incomplet (" + candidate.string() + ")");
    }
    return std::unexpected("le module de la fenêtre est introuvable (" + reasons + ")");
}

}

int run_window(Dispatcher& dispatcher, Automation automation)
{
    auto entry = load_window_module();
    if (!entry) {
        std::cerr << "Vorlane n’a pas pu démarrer : " << entry.error() << '\n';
        return 1;
    }
    WindowHost host {
        [&dispatcher](std::string_view name, const Json& arguments, std::function<void(Answer)> on_answer) {
            dispatcher.dispatch(name, arguments, std::move(on_answer));
        },
        automation,
    };
    return (*entry)(host);
}

}
