-- Tracks play time per player; the table is expected from another addon.
hook.Add("Think", "Think", function()
    for _, ply in ipairs(player.GetAll()) do
        local id = ply:SteamID64()
        PlayerData[id] = PlayerData[id] or { seconds = 0 }
    end
end)

timer.Create("Vorlane_PlayTime", 60, 0, function()
    for _, ply in ipairs(player.GetAll()) do
        local data = PlayerData[ply:SteamID64()]
        if data then data.seconds = data.seconds + 60 end
    end
end)

hook.Add("PlayerSay", "Vorlane_PlayTimeCommand", function(ply, text)
    if text ~= "!temps" then return end
    local seconds = PlayerData.cache and PlayerData.cache[ply:SteamID64()] or 0
    ply:ChatPrint("Temps de jeu : " .. string.NiceTime(seconds))
    return ""
end)
