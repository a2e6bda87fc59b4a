-- Persistent inventory in sv.db: loaded on spawn, saved when it changes.
local TABLE = "vorlane_inventory"

hook.Add("DatabaseInitialized", "Vorlane_CreateInventory", function()
    sql.Query("CREATE TABLE IF NOT EXISTS " .. TABLE .. " (steamid TEXT PRIMARY KEY, items TEXT NOT NULL DEFAULT '[]')")
end)

local function load(ply)
    local row = sql.QueryRow("SELECT items FROM " .. TABLE .. " WHERE steamid = " .. sql.SQLStr(ply:SteamID64()))
    local items = row and util.JSONToTable(row.items) or {}
    ply.VorlaneInventory = items
    return items
end

local function save(ply)
    if not ply.VorlaneInventory then return end
    local encoded = util.TableToJSON(ply.VorlaneInventory)
    local ok = sql.Query("REPLACE INTO " .. TABLE .. " (steamid, items) VALUES (" .. sql.SQLStr(ply:SteamID64()) .. ", "
        .. sql.SQLStr(encoded) .. ")")
    if ok == false then
        ErrorNoHalt("[Inventaire] " .. tostring(sql.LastError()) .. "\n")
    end
end

hook.Add("PlayerInitialSpawn", "Vorlane_LoadInventory", function(ply)
    load(ply)
end)

hook.Add("PlayerDisconnected", "Vorlane_SaveInventory", save)

function VorlaneGiveItem(ply, class, amount)
    local items = ply.VorlaneInventory or load(ply)
    items[class] = (items[class] or 0) + (amount or 1)
    save(ply)
end

concommand.Add("vorlane_inventory", function(ply)
    if not IsValid(ply) then return end
    for class, amount in pairs(ply.VorlaneInventory or {}) do
        ply:ChatPrint(class .. " x" .. amount)
    end
end)
