-- A compact HUD: health, armour, wallet, job and the lockdown banner.
local hideElements = {
    DarkRP_HUD = true,
    DarkRP_LocalPlayerHUD = true,
    DarkRP_Hungermod = true,
    CHudHealth = true,
    CHudBattery = true,
    CHudSuitPower = true,
}

hook.Add("HUDShouldDraw", "Vorlane_HideDefaultHUD", function(name)
    if hideElements[name] then return false end
end)

surface.CreateFont("Vorlane_HUD_Large", { font = "Roboto", size = 24, weight = 700, antialias = true })
surface.CreateFont("Vorlane_HUD_Small", { font = "Roboto", size = 16, weight = 500, antialias = true })

local colours = {
    background = Color(20, 22, 28, 220),
    health = Color(200, 60, 60),
    armour = Color(60, 120, 220),
    money = Color(90, 200, 110),
    text = Color(240, 240, 240),
}

local smoothHealth, smoothArmour = 100, 0

local function drawBar(x, y, w, h, fraction, colour)
    draw.RoundedBox(4, x, y, w, h, Color(0, 0, 0, 160))
    draw.RoundedBox(4, x + 2, y + 2, math.max(0, (w - 4) * math.Clamp(fraction, 0, 1)), h - 4, colour)
end

hook.Add("HUDPaint", "Vorlane_DrawHUD", function()
    local ply = LocalPlayer()
    if not IsValid(ply) or not ply:Alive() then return end

    smoothHealth = Lerp(FrameTime() * 6, smoothHealth, ply:Health())
    smoothArmour = Lerp(FrameTime() * 6, smoothArmour, ply:Armor())

    local x, y, w = 20, ScrH() - 150, 320
    draw.RoundedBox(8, x, y, w, 130, colours.background)
    draw.SimpleText(ply:Nick(), "Vorlane_HUD_Large", x + 12, y + 8, colours.text)
    draw.SimpleText(team.GetName(ply:Team()), "Vorlane_HUD_Small", x + 12, y + 36, team.GetColor(ply:Team()))
    drawBar(x + 12, y + 60, w - 24, 18, smoothHealth / ply:GetMaxHealth(), colours.health)
    drawBar(x + 12, y + 82, w - 24, 12, smoothArmour / 100, colours.armour)
    local wallet = ply:getDarkRPVar("money") or 0
    draw.SimpleText(DarkRP.formatMoney(wallet), "Vorlane_HUD_Small", x + 12, y + 102, colours.money)

    if GetGlobalBool("DarkRP_LockDown") then
        local text = "Couvre-feu en cours : restez chez vous."
        surface.SetFont("Vorlane_HUD_Large")
        local tw = surface.GetTextSize(text)
        draw.RoundedBox(6, ScrW() / 2 - tw / 2 - 12, 20, tw + 24, 36, Color(160, 30, 30, 220))
        draw.SimpleText(text, "Vorlane_HUD_Large", ScrW() / 2, 38, colours.text, TEXT_ALIGN_CENTER, TEXT_ALIGN_CENTER)
    end
end)

hook.Add("HUDDrawTargetID", "Vorlane_TargetID", function()
    local trace = LocalPlayer():GetEyeTrace()
    local target = trace.Entity
    if not IsValid(target) or not target:IsPlayer() then return end
    if trace.HitPos:DistToSqr(LocalPlayer():EyePos()) > 400 * 400 then return end
    local pos = (target:EyePos() + Vector(0, 0, 12)):ToScreen()
    draw.SimpleTextOutlined(target:Nick(), "Vorlane_HUD_Small", pos.x, pos.y, team.GetColor(target:Team()),
        TEXT_ALIGN_CENTER, TEXT_ALIGN_BOTTOM, 1, Color(0, 0, 0))
    return false
end)

net.Receive("Vorlane_ATM_Balance", function()
    local balance = net.ReadUInt(32)
    chat.AddText(colours.money, "[Banque] ", colours.text, "Solde : " .. DarkRP.formatMoney(balance))
end)
