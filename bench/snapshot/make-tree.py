#!/usr/bin/env python3
"""Writes a project tree shaped like an installed DarkRP gamemode and addon:
Lua files of varied sizes with the look of real Garry's Mod code."""
import os
import random
import sys

target, file_count, total_bytes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(7)

words = ["player", "money", "job", "police", "arrest", "wanted", "door", "entity", "weapon", "vehicle",
         "hud", "chat", "timer", "net", "hook", "salary", "team", "category", "license", "lockdown"]
snippets = [
    'hook.Add("{a}", "DarkRP_{b}", function(ply, {c})\n    if not IsValid(ply) then return end\n    ply:{d}({c} or 0)\nend)\n',
    'net.Receive("DarkRP_{a}", function(len, ply)\n    local {b} = net.ReadString()\n    if #{b} > 128 then return end\n    DarkRP.{c}(ply, {b})\nend)\n',
    'function DarkRP.{a}{b}(ply, amount)\n    local {c} = ply:getDarkRPVar("{d}") or 0\n    ply:setDarkRPVar("{d}", {c} + amount)\n    return {c}\nend\n',
    'timer.Create("DarkRP_{a}_{b}", {n}, 0, function()\n    for _, v in ipairs(player.GetAll()) do\n        v:{c}()\n    end\nend)\n',
    '-- {a} {b} : {c} {d}\nlocal {a}{n} = {{\n    name = "{b}",\n    amount = {n},\n    enabled = true,\n}}\n',
    'concommand.Add("rp_{a}", function(ply, cmd, args)\n    if not ply:IsAdmin() then return end\n    DarkRP.notify(ply, 0, 4, "{b} {c}")\nend)\n',
]

def identifier():
    return random.choice(words) + random.choice(words).capitalize()

def lua_text(size):
    parts, length = [], 0
    while length < size:
        text = random.choice(snippets).format(a=identifier(), b=identifier(), c=identifier(), d=identifier(),
                                              n=random.randint(1, 5000))
        parts.append(text)
        length += len(text)
    return "".join(parts)

folders = ["gamemodes/darkrp/gamemode/modules/%s" % w for w in words] + \
          ["addons/darkrpmodification/lua/darkrp_%s" % w for w in words[:6]] + \
          ["gamemodes/darkrp/entities/entities/%s" % w for w in words[:10]]
average = total_bytes // file_count
for index in range(file_count):
    folder = os.path.join(target, random.choice(folders), "sub%d" % (index % 7))
    os.makedirs(folder, exist_ok=True)
    size = max(200, int(random.lognormvariate(0, 0.8) * average * 0.75))
    with open(os.path.join(folder, "file_%04d.lua" % index), "w") as handle:
        handle.write(lua_text(size))
