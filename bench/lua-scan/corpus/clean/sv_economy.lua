-- Economy: salaries, ATM transfers and the money printer payouts.
util.AddNetworkString("Vorlane_ATM_Deposit")
util.AddNetworkString("Vorlane_ATM_Withdraw")
util.AddNetworkString("Vorlane_ATM_Balance")

local ECONOMY = ECONOMY or {}
ECONOMY.SalaryInterval = 180
ECONOMY.MaxTransfer = 250000
ECONOMY.BankFile = "vorlane_bank"

local function isNearATM(ply)
    for _, atm in ipairs(ents.FindByClass("vorlane_atm")) do
        if atm:GetPos():DistToSqr(ply:GetPos()) < 150 * 150 then
            return true
        end
    end
    return false
end

local function readAmount(ply)
    local amount = net.ReadUInt(32)
    if not amount or amount <= 0 or amount > ECONOMY.MaxTransfer then
        DarkRP.notify(ply, 1, 4, "Montant invalide.")
        return nil
    end
    return amount
end

net.Receive("Vorlane_ATM_Deposit", function(len, ply)
    if not IsValid(ply) or not isNearATM(ply) then return end
    local amount = readAmount(ply)
    if not amount then return end
    if not ply:canAfford(amount) then
        DarkRP.notify(ply, 1, 4, "Vous n'avez pas assez d'argent.")
        return
    end
    ply:addMoney(-amount)
    ply:SetNWInt("vorlane_bank", ply:GetNWInt("vorlane_bank", 0) + amount)
    DarkRP.notify(ply, 0, 4, "Dépôt de " .. DarkRP.formatMoney(amount) .. " effectué.")
    hook.Run("Vorlane_BankChanged", ply, amount)
end)

net.Receive("Vorlane_ATM_Withdraw", function(len, ply)
    if not IsValid(ply) or not isNearATM(ply) then return end
    local amount = readAmount(ply)
    if not amount then return end
    local balance = ply:GetNWInt("vorlane_bank", 0)
    if balance < amount then
        DarkRP.notify(ply, 1, 4, "Solde insuffisant.")
        return
    end
    ply:SetNWInt("vorlane_bank", balance - amount)
    ply:addMoney(amount)
    hook.Run("Vorlane_BankChanged", ply, -amount)
end)

net.Receive("Vorlane_ATM_Balance", function(len, ply)
    if not IsValid(ply) then return end
    net.Start("Vorlane_ATM_Balance")
        net.WriteUInt(ply:GetNWInt("vorlane_bank", 0), 32)
    net.Send(ply)
end)

hook.Add("PlayerInitialSpawn", "Vorlane_LoadBank", function(ply)
    timer.Simple(2, function()
        if not IsValid(ply) then return end
        local stored = ply:GetPData(ECONOMY.BankFile, "0")
        ply:SetNWInt("vorlane_bank", tonumber(stored) or 0)
    end)
end)

hook.Add("PlayerDisconnected", "Vorlane_SaveBank", function(ply)
    ply:SetPData(ECONOMY.BankFile, tostring(ply:GetNWInt("vorlane_bank", 0)))
end)

hook.Add("Vorlane_BankChanged", "Vorlane_LogBank", function(ply, delta)
    ServerLog(string.format("[Banque] %s (%s) %+d\n", ply:Nick(), ply:SteamID(), delta))
end)

timer.Create("Vorlane_Salary", ECONOMY.SalaryInterval, 0, function()
    for _, ply in ipairs(player.GetAll()) do
        if ply:isArrested() then continue end
        local job = RPExtraTeams[ply:Team()]
        local salary = job and job.salary or GAMEMODE.Config.normalsalary
        if ply:getDarkRPVar("AFK") then salary = math.floor(salary / 4) end
        ply:addMoney(salary)
        DarkRP.notify(ply, 0, 4, "Salaire reçu : " .. DarkRP.formatMoney(salary))
    end
end)

hook.Add("playerBoughtCustomEntity", "Vorlane_PrinterTax", function(ply, entTable, ent, price)
    if entTable.cmd ~= "buymoneyprinter" then return end
    local tax = math.ceil(price * 0.1)
    ply:addMoney(-tax)
    DarkRP.notify(ply, 0, 4, "Taxe sur l'imprimante : " .. DarkRP.formatMoney(tax))
end)

concommand.Add("vorlane_bank_reset", function(ply, cmd, args)
    if IsValid(ply) and not ply:IsSuperAdmin() then return end
    local target = DarkRP.findPlayer(args[1] or "")
    if not target then
        print("Joueur introuvable.")
        return
    end
    target:SetNWInt("vorlane_bank", 0)
    target:SetPData(ECONOMY.BankFile, "0")
end)
