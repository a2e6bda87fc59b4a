#!/usr/bin/env python3
"""Writes about ten megabytes of Garry's Mod Lua as 1,000 files: addons whose
files are built from the Lua scan's corpus, each piece in its own block, with
the dialect's own tokens (!, !=, &&, ||, //, /* */, continue) and includes of
files that exist. Every file loads."""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
target = sys.argv[1]
file_count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
file_bytes = int(sys.argv[3]) if len(sys.argv) > 3 else 10000

corpus_folder = os.path.join(here, "..", "lua-scan", "corpus", "clean")
pieces = []
for name in sorted(os.listdir(corpus_folder)):
    with open(os.path.join(corpus_folder, name), encoding="utf-8") as handle:
        pieces.append(handle.read())

dialect = """
/* Contrôles communs, écrits avec les opérateurs de Garry's Mod. */
local function vorlane_check_%(index)d(ply, amount)
    if !IsValid(ply) || ply:IsBot() then return false end // pas de bot
    for _, other in ipairs(player.GetAll()) do
        if other == ply && amount != 0 then continue end
    end
    return amount > 0 && !ply:isArrested()
end
"""

written = 0
files_per_addon = 10
for index in range(file_count):
    addon = "vorlane_bench_%03d" % (index // files_per_addon)
    folder = os.path.join(target, "addons", addon, "lua", "autorun", "server")
    os.makedirs(folder, exist_ok=True)
    parts = ["-- %s fichier %d\n" % (addon, index)]
    if index % files_per_addon:
        parts.append('include("autorun/server/file_%03d.lua")\n' % (index - 1))
    size, piece = 0, index
    while size < file_bytes:
        block = "do\n%s\nend\n" % pieces[piece % len(pieces)]
        block += dialect % {"index": piece}
        parts.append(block)
        size += len(block.encode("utf-8"))
        piece += 1
    text = "".join(parts)
    with open(os.path.join(folder, "file_%03d.lua" % index), "w", encoding="utf-8") as handle:
        handle.write(text)
    written += len(text.encode("utf-8"))
print(file_count, "files,", written, "bytes")
