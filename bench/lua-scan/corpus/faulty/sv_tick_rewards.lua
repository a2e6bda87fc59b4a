-- Rewards players standing in the plaza, checked on every PlayerTick.
local PLAZA_MIN, PLAZA_MAX = Vector(-500, -500, -200), Vector(500, 500, 300)

hook.Add("PlayerTick", "Vorlane_PlazaReward", function(ply, move)
    if not ply:GetPos():WithinAABox(PLAZA_MIN, PLAZA_MAX) then return end
    local row = sql.Query("SELECT last FROM vorlane_plaza WHERE steamid = " .. sql.SQLStr(ply:SteamID64()))
    local last = row and tonumber(row[1].last) or 0
    if os.time() - last < 600 then return end
    ply:addMoney(50)
end)

hook.Add('Think', 'Think', function()
    if not game.IsDedicated() then return end
end)
