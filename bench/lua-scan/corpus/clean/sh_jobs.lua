--[[---------------------------------------------------------------------------
Jobs of the city. Categories are declared in categories.lua.
---------------------------------------------------------------------------]]
TEAM_CITIZEN_PLUS = DarkRP.createJob("Citoyen aisé", {
    color = Color(20, 150, 20, 255),
    model = {
        "models/player/Group01/Female_01.mdl",
        "models/player/Group01/Male_02.mdl",
        "models/player/Group01/Male_04.mdl",
    },
    description = [[Un habitant qui a réussi. Il peut acheter un appartement.]],
    weapons = {},
    command = "citoyenaise",
    max = 6,
    salary = 60,
    admin = 0,
    vote = false,
    hasLicense = false,
    candemote = false,
    category = "Citoyens",
})

TEAM_MEDIC = DarkRP.createJob("Médecin", {
    color = Color(47, 180, 200, 255),
    model = { "models/player/kleiner.mdl" },
    description = [[Soignez les blessés contre paiement.]],
    weapons = { "med_kit" },
    command = "medecin",
    max = 3,
    salary = 75,
    admin = 0,
    vote = false,
    hasLicense = false,
    medic = true,
    category = "Services",
})

TEAM_POLICE_CHIEF = DarkRP.createJob("Chef de la police", {
    color = Color(20, 20, 255, 255),
    model = "models/player/combine_soldier_prisonguard.mdl",
    description = [[Le chef coordonne les agents et peut demander un mandat.]],
    weapons = { "arrest_stick", "unarrest_stick", "weapon_deagle2", "stunstick", "door_ram", "weaponchecker" },
    command = "chefpolice",
    max = 1,
    salary = GAMEMODE.Config.normalsalary * 1.67,
    admin = 0,
    vote = true,
    hasLicense = true,
    chief = true,
    NeedToChangeFrom = TEAM_POLICE,
    ammo = { ["pistol"] = 60 },
    category = "Forces de l'ordre",
    PlayerSpawn = function(ply)
        ply:SetArmor(50)
    end,
})

TEAM_DEALER = DarkRP.createJob("Trafiquant", {
    color = Color(120, 40, 120, 255),
    model = "models/player/group03/male_03.mdl",
    description = [[Vend des armes et des objets illicites. Attention aux patrouilles.]],
    weapons = { "lockpick" },
    command = "trafiquant",
    max = 2,
    salary = 45,
    admin = 0,
    vote = false,
    hasLicense = false,
    category = "Criminels",
    customCheck = function(ply) return ply:GetUTimeTotalTime() > 3600 end,
    CustomCheckFailMsg = "Il faut une heure de jeu pour ce métier.",
})

DarkRP.createEntity("Imprimante à billets", {
    ent = "money_printer",
    model = "models/props_c17/consolebox01a.mdl",
    price = 1500,
    max = 2,
    cmd = "buymoneyprinter",
    allowed = { TEAM_DEALER },
})

DarkRP.createShipment("Deagle", {
    model = "models/weapons/w_pist_deagle.mdl",
    entity = "weapon_deagle2",
    price = 2150,
    amount = 10,
    separate = true,
    pricesep = 215,
    noship = false,
    allowed = { TEAM_DEALER },
    category = "Pistolets",
})

GAMEMODE.DefaultTeam = TEAM_CITIZEN
GAMEMODE.CivilProtection = {
    [TEAM_POLICE] = true,
    [TEAM_CHIEF] = true,
    [TEAM_MAYOR] = true,
    [TEAM_POLICE_CHIEF] = true,
}
DarkRP.addHitmanTeam(TEAM_MOB)
