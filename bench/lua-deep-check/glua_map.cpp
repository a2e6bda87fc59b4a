// Writes each Garry's Mod Lua file given on the command line as plain Lua
// (the studio's own mapping) under an output folder, keeping relative paths:
// the reference parser of the benchmark reads the mapped copies.
//   vorlane-glua-map INPUT_ROOT OUTPUT_ROOT FILE...

#include "lua_doctor/glua_syntax.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: vorlane-glua-map INPUT_ROOT OUTPUT_ROOT FILE...\n";
        return 2;
    }
    std::filesystem::path input_root = argv[1], output_root = argv[2];
    for (int i = 3; i < argc; ++i) {
        std::filesystem::path input = argv[i];
        std::ifstream in(input, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        auto output = output_root / input.lexically_relative(input_root);
        std::filesystem::create_directories(output.parent_path());
        std::ofstream(output, std::ios::binary) << vorlane::lua_doctor::map_glua_to_lua(text.str());
    }
    return 0;
}
