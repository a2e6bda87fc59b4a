#pragma once

// Garry's Mod Lua written the way servers carry it: a gamemode's shared and
// server files, an entity and a module of an addon. Every token form of the
// dialect appears at least once; each sample loads without error.

#include <array>
#include <string_view>

namespace vorlane::test {

struct GluaSample {
    std::string_view name;
    std::string_view text;
};

inline constexpr std::array<GluaSample, 4> glua_samples { {
    { "gamemodes/citadelle/gamemode/shared.lua", R"lua(GM.Name = "Citadelle RP"
GM.Author = "Vorlane"
GM.Email = "N/A"
DeriveGamemode("sandbox")

/* Les équipes de départ ; l'ordre compte pour le tableau des scores.
   Un commentaire en bloc peut contenir ]] sans rien fermer. */
TEAM_CITIZEN, TEAM_POLICE, TEAM_MEDIC = 1, 2, 3

team.SetUp(TEAM_CITIZEN, "Citoyen", Color(20, 150, 20, 255))
team.SetUp(TEAM_POLICE, "Police", Color(25, 25, 170, 255))
team.SetUp(TEAM_MEDIC, "Médecin", Color(200, 50, 50, 255))

local flags = 0x0F + 0b1010 + 1e3 + .5 + 3. + 0x1p4 + 7LL + 8ULL + 2i
local salary = { [TEAM_CITIZEN] = 45, [TEAM_POLICE] = 70; [TEAM_MEDIC] = 65, }

function GM:GetSalary(ply)
    local id = ply:Team()
    if !salary[id] then return 0 end // équipe inconnue
    return salary[id] * (ply:GetNWBool("vip", false) && 2 || 1)
end

function GM:ShouldCollide(a, b)
    if a:IsPlayer() and b:IsPlayer() and a:Team() != b:Team() then
        return false
    end
    return true
end

local banner = [==[
Bienvenue sur ]] Citadelle [[ RP
]==]

function GM:PrintBanner()
    MsgC(Color(255, 200, 0), banner, "\x41\u{E9}\z
          \65\n")
end
)lua" },
    { "gamemodes/citadelle/gamemode/init.lua", R"lua(AddCSLuaFile("cl_init.lua")
AddCSLuaFile("shared.lua")
include("shared.lua")

util.AddNetworkString("citadelle_salary")

local function payAll()
    for _, ply in ipairs(player.GetAll()) do
        if !IsValid(ply) || ply:IsBot() then continue end
        local amount = GAMEMODE:GetSalary(ply)
        if amount <= 0 then
            continue
        end
        ply:SetNWInt("money", ply:GetNWInt("money", 0) + amount)
        net.Start("citadelle_salary")
        net.WriteUInt(amount, 16)
        net.Send(ply)
    end
end

timer.Create("Citadelle_Salary", 300, 0, payAll)

hook.Add("PlayerSpawn", "Citadelle_Loadout", function(ply)
    ply:StripWeapons()
    ply:Give("weapon_physgun")
    local weapons = { "weapon_crowbar", "gmod_tool" }
    for i = 1, #weapons, 1 do
        ply:Give(weapons[i])
    end
end)

local function findFirstFree(slots)
    for i = 1, #slots do
        for j = 1, #slots[i] do
            if slots[i][j] == nil then
                goto found
            end
        end
    end
    do return nil end
    ::found::
    return true
end

function GM:PlayerSay(ply, text, teamOnly)
    local command, rest = string.match(text, "^!(%w+)%s*(.*)$")
    if command == "argent" then
        ply:ChatPrint(string.format("Vous avez %d $", ply:GetNWInt("money", 0)))
        return ""
    end
    return text
end
)lua" },
    { "addons/coffre/lua/entities/coffre_fort/init.lua", R"lua(AddCSLuaFile("shared.lua")
AddCSLuaFile("cl_init.lua")
include("shared.lua")

local CODE_LENGTH = 4

function ENT:Initialize()
    self:SetModel("models/props_c17/SuitCase_Passenger_Physics.mdl")
    self:PhysicsInit(SOLID_VPHYSICS)
    self:SetMoveType(MOVETYPE_VPHYSICS)
    self:SetSolid(SOLID_VPHYSICS)
    local phys = self:GetPhysicsObject()
    if IsValid(phys) then phys:Wake() end
    self.Code = ""
    for i = 1, CODE_LENGTH do
        self.Code = self.Code .. tostring(math.random(0, 9))
    end
end

function ENT:Use(activator, caller)
    if !activator:IsPlayer() then return end
    local attempts = self.Attempts or {}
    attempts[activator] = (attempts[activator] or 0) + 1
    self.Attempts = attempts
    if attempts[activator] > 3 && !activator:IsAdmin() then
        activator:ChatPrint('Trop d\'essais, réessayez plus tard.')
        return
    end
    net.Start("coffre_open")
    net.WriteEntity(self)
    net.Send(activator)
end

local function isDigits(text)
    return text:find("^%d+$") != nil
end

net.Receive("coffre_try", function(len, ply)
    local ent, code = net.ReadEntity(), net.ReadString()
    if !IsValid(ent) || ent:GetClass() ~= "coffre_fort" then return end
    if !isDigits(code) then return end
    if ent.Code == code then
        ent:EmitSound("buttons/button9.wav")
    end
end)
)lua" },
    { "addons/outils/lua/autorun/sh_outils.lua", R"lua(--[[ Outils partagés par le serveur et les clients.
     Chargé automatiquement. ]]
outils = outils or {}
outils.Version = "1.4.0"

if SERVER then
    AddCSLuaFile()
    AddCSLuaFile("outils/cl_menu.lua")
end
include("outils/sh_format.lua")

function outils.Clamp(value, low, high)
    return math.max(low, math.min(high, value))
end

function outils.Each(list, callback, ...)
    local extra = { ... }
    for key, value in pairs(list) do
        local ok, err = pcall(callback, key, value, unpack(extra))
        if !ok then
            ErrorNoHalt("[outils] " .. tostring(err) .. "\n")
        end
    end
end

local counter = setmetatable({}, {
    __index = function(t, k) return 0 end,
    __call = function(self, key)
        self[key] = self[key] + 1
        return self[key]
    end,
})

function outils.Count(key) return counter(key) end

local i = 0
repeat
    i = i + 1
    local done = i >= 10
until done

outils.Table = {
    ["clé avec espace"] = true,
    nested = { deep = { deeper = { 1, 2, 3 } } },
    fn = function(...) return select("#", ...) end,
    goto = "un nom comme un autre",
}
print(outils.Table.goto, #outils.Table.nested.deep.deeper, -2 ^ 2, not true == false)
)lua" },
} };

}
