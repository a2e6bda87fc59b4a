-- A small F4 menu tab listing the city's rules.
local rules = {
    "Pas de meurtre sans raison de jeu (RDM).",
    "Pas de retour dans une situation après votre mort (NLR, 3 minutes).",
    "Les policiers ne peuvent pas posséder d'objets illégaux.",
    "Le trafiquant doit rester dans sa boutique pour vendre.",
    "Respectez le couvre-feu annoncé par le maire.",
}

local PANEL = {}

function PANEL:Init()
    self:Dock(FILL)
    self.Scroll = vgui.Create("DScrollPanel", self)
    self.Scroll:Dock(FILL)
    self.Scroll:DockMargin(12, 12, 12, 12)
    for index, rule in ipairs(rules) do
        local line = self.Scroll:Add("DLabel")
        line:SetFont("Vorlane_HUD_Small")
        line:SetText(index .. ". " .. rule)
        line:SetTextColor(Color(235, 235, 235))
        line:Dock(TOP)
        line:DockMargin(0, 0, 0, 8)
        line:SetWrap(true)
        line:SetAutoStretchVertical(true)
    end
end

function PANEL:Paint(w, h)
    draw.RoundedBox(6, 0, 0, w, h, Color(30, 32, 40, 240))
end

vgui.Register("Vorlane_RulesTab", PANEL, "DPanel")

hook.Add("F4MenuTabs", "Vorlane_RulesTab", function()
    DarkRP.addF4MenuTab("Règles", vgui.Create("Vorlane_RulesTab"))
end)

concommand.Add("vorlane_rules", function()
    local frame = vgui.Create("DFrame")
    frame:SetSize(520, 420)
    frame:Center()
    frame:SetTitle("Règlement de la ville")
    frame:MakePopup()
    vgui.Create("Vorlane_RulesTab", frame)
end)
