#pragma once

// A system library opened on first use rather than linked: the command line
// and every command that needs none of it start without mapping it and its
// dependencies. A library once opened stays for the life of the process: the
// objects made through it (handles, GLib types, libcurl's global state) may
// outlive any one caller. Failures name the library and carry the dynamic
// loader's own text.

#include "errors.hpp"

#include <expected>
#include <string>

namespace vorlane::platform {

class LoadedLibrary {
public:
    // Opens the library by its soname, searched as the dynamic loader
    // searches a program's own libraries. The soname is a text that lasts as
    // long as the program (a literal): failures name it.
    static std::expected<LoadedLibrary, std::string> open(const char* soname);

    // Sets `function` to the library's function of that name.
    template <typename Function>
    std::expected<void, std::string> find(const char* name, Function*& function) const
    {
        void* address = TRY(find_address(name));
        function = reinterpret_cast<Function*>(address);
        return {};
    }

private:
    LoadedLibrary(void* handle, const char* soname)
        : m_handle(handle)
        , m_soname(soname)
    {
    }
    std::expected<void*, std::string> find_address(const char* name) const;

    void* m_handle;
    const char* m_soname;
};

}

// Inside a function returning std::expected<…, std::string>, with a
// LoadedLibrary `library` and a struct `functions` that has one pointer
// member per function, named as the function: fills that member, or returns
// the failure. Used with a library's list of functions, FUNCTIONS(X).
#define VORLANE_FIND_LIBRARY_FUNCTION(name) TRY(library.find(#name, functions.name));
