-- Door groups for the apartments, with rent collected every hour.
util.AddNetworkString("Vorlane_Door_Rent")

local RENT_INTERVAL = 3600
local apartments = {
    { name = "Résidence Nord", doors = { 1432, 1433, 1440 }, rent = 120 },
    { name = "Loft du port", doors = { 2201, 2202 }, rent = 260 },
    { name = "Studio centre", doors = { 1810 }, rent = 80 },
}

local function apartmentOf(door)
    local id = door:MapCreationID()
    for _, apartment in ipairs(apartments) do
        if table.HasValue(apartment.doors, id) then return apartment end
    end
end

hook.Add("playerBuyDoor", "Vorlane_ApartmentsOnly", function(ply, door)
    local apartment = apartmentOf(door)
    if not apartment then return end
    if not ply:canAfford(apartment.rent) then
        return false, "Il faut pouvoir payer le premier loyer."
    end
end)

hook.Add("playerBoughtDoor", "Vorlane_OwnWholeApartment", function(ply, door)
    local apartment = apartmentOf(door)
    if not apartment then return end
    for _, id in ipairs(apartment.doors) do
        local other = ents.GetMapCreatedEntity(id)
        if IsValid(other) and other ~= door and not other:isKeysOwned() then
            other:keysOwn(ply)
        end
    end
    net.Start("Vorlane_Door_Rent")
        net.WriteString(apartment.name)
        net.WriteUInt(apartment.rent, 16)
    net.Send(ply)
end)

timer.Create("Vorlane_CollectRent", RENT_INTERVAL, 0, function()
    for _, apartment in ipairs(apartments) do
        local door = ents.GetMapCreatedEntity(apartment.doors[1])
        local owner = IsValid(door) and door:getDoorOwner()
        if IsValid(owner) then
            if owner:canAfford(apartment.rent) then
                owner:addMoney(-apartment.rent)
            else
                for _, id in ipairs(apartment.doors) do
                    local each = ents.GetMapCreatedEntity(id)
                    if IsValid(each) then each:keysUnOwn(owner) end
                end
                DarkRP.notify(owner, 1, 6, "Loyer impayé : " .. apartment.name .. " vous a été retiré.")
            end
        end
    end
end)

hook.Add("onLockpickCompleted", "Vorlane_AlarmOnBreakIn", function(ply, success, ent)
    if not success or not ent:isDoor() then return end
    local owner = ent:getDoorOwner()
    if IsValid(owner) then
        DarkRP.notify(owner, 1, 6, "Alarme : quelqu'un a forcé votre porte !")
    end
end)
