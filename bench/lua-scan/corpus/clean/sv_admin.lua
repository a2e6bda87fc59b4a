-- Staff tools: warnings, a jail that survives reconnects, and a few commands.
local warnings = {}
local JAIL_POS = Vector(-2240, 1530, -130)

local function isStaff(ply)
    return not IsValid(ply) or ply:IsAdmin() or ply:GetUserGroup() == "moderator"
end

local function findTarget(caller, name)
    local target = DarkRP.findPlayer(name or "")
    if not target then
        if IsValid(caller) then DarkRP.notify(caller, 1, 4, "Joueur introuvable : " .. tostring(name)) end
        return nil
    end
    return target
end

concommand.Add("vorlane_warn", function(ply, cmd, args)
    if not isStaff(ply) then return end
    local target = findTarget(ply, args[1])
    if not target then return end
    local reason = table.concat(args, " ", 2)
    local id = target:SteamID64()
    warnings[id] = (warnings[id] or 0) + 1
    DarkRP.notify(target, 1, 8, "Avertissement : " .. reason)
    if warnings[id] >= 3 then
        target:Kick("Trop d'avertissements (" .. warnings[id] .. ")")
    end
end)

concommand.Add("vorlane_jail", function(ply, cmd, args)
    if not isStaff(ply) then return end
    local target = findTarget(ply, args[1])
    if not target then return end
    local seconds = math.Clamp(tonumber(args[2]) or 60, 10, 600)
    target:SetPos(JAIL_POS)
    target:StripWeapons()
    target:SetNWFloat("vorlane_jail_until", CurTime() + seconds)
    timer.Create("Vorlane_Jail_" .. target:SteamID64(), seconds, 1, function()
        if not IsValid(target) then return end
        target:SetNWFloat("vorlane_jail_until", 0)
        target:Spawn()
    end)
end)

hook.Add("PlayerSpawn", "Vorlane_KeepJailed", function(ply)
    local untilTime = ply:GetNWFloat("vorlane_jail_until", 0)
    if untilTime > CurTime() then
        timer.Simple(0, function()
            if IsValid(ply) then ply:SetPos(JAIL_POS) ply:StripWeapons() end
        end)
    end
end)

hook.Add("PlayerSay", "Vorlane_StaffChat", function(ply, text)
    if string.sub(text, 1, 1) ~= "@" then return end
    local message = string.Trim(string.sub(text, 2))
    for _, staff in ipairs(player.GetAll()) do
        if isStaff(staff) or staff == ply then
            staff:ChatPrint("[Staff] " .. ply:Nick() .. " : " .. message)
        end
    end
    return ""
end)

hook.Add("CanTool", "Vorlane_ProtectWorld", function(ply, trace, tool)
    local ent = trace.Entity
    if IsValid(ent) and ent:CreatedByMap() and not ply:IsSuperAdmin() then
        return false
    end
end)

concommand.Add("vorlane_cleanup_props", function(ply)
    if not isStaff(ply) then return end
    local removed = 0
    for _, ent in ipairs(ents.FindByClass("prop_physics")) do
        if not IsValid(ent:CPPIGetOwner()) then
            ent:Remove()
            removed = removed + 1
        end
    end
    print(string.format("%d props sans propriétaire supprimés.", removed))
end)
