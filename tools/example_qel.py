#!/usr/bin/python3
"""Writes the demonstration configuration home/configs/examples/example.qel:
keeps the node sections of the file as they are and writes [QEL], the pages
and the instruments anew, with every key in the order the program writes it.

    python3 tools/example_qel.py home/configs/examples/example.qel
"""
import re
import sys

SRC = sys.argv[1]
text = open(SRC, newline='').read().replace('\r\n', '\n')
# The node part: from [Boxes] up to the first instrument section.
m = re.search(r'^\[Boxes\].*?(?=^\[Ins0\]|\Z)', text, re.S | re.M)
nodes = m.group(0).rstrip('\n') + '\n'

KINDS = ["Meter270", "Meter180", "Meter120", "VMeter", "HMeter", "HBar", "VBar", "TankC", "TankE", "TankH",
         "TankR", "TankRR", "TankV", "Thermometer", "ValueInd", "Graph", "GraphOpPoint", "Label", "TransLabel",
         "LED", "DGraphic", "Dial", "GearDial", "HSlider", "VSlider", "NumberEdit", "NumberSpin", "DropMenu",
         "BitButton", "PushButton", "RockerSwitch", "ToggleSwitch", "SGraphic", "WGraphic", "WebCam", "Pinger",
         "FlexHMeter", "FlexVMeter"]
K = {n: i for i, n in enumerate(KINDS)}

def is_label(k): return k in ("Label", "TransLabel")
def is_picture(k): return k in ("GraphOpPoint", "DGraphic", "SGraphic")
def is_tank(k): return k.startswith("Tank")
def is_button(k): return k in ("BitButton", "PushButton")
def is_switch(k): return K[k] >= K["BitButton"] and K[k] <= K["ToggleSwitch"]
def is_input(k): return is_switch(k) or (K[k] >= K["Dial"] and K[k] <= K["DropMenu"])
def is_round(k): return k in ("Meter270", "Meter180", "Meter120")
def is_meter(k): return is_round(k) or k in ("VMeter", "HMeter")
def is_analog(k): return is_meter(k) or k in ("Thermometer", "HBar", "VBar", "FlexHMeter", "FlexVMeter", "Graph")
def is_ranged(k): return is_analog(k) or k == "ValueInd" or is_tank(k)
def has_sectors(k): return is_ranged(k) or is_label(k) or k in ("LED", "DGraphic", "SGraphic")
def has_ranges(k): return not is_switch(k) and k not in ("SGraphic", "WGraphic", "WebCam", "Pinger")
def has_effect(k): return has_sectors(k) or k == "Pinger"
def refreshable(k): return is_picture(k) or k == "WGraphic"
def block_b(k): return k not in ("SGraphic", "WGraphic", "WebCam")

# The program writes a colour of its own table as its letter, any other as
# lower-case hex without leading zeros.
LETTERS = {0xFFFFFF: "W", 0x000000: "b", 0xFF0000: "R", 0x008000: "G", 0x0000FF: "B", 0x00FF00: "L", 0xFFFF00: "Y",
           0xC0C0C0: "S", 0x808080: "g", 0x3F3F3F: "D", 0x00FFFF: "A", 0xFF6F00: "O", 0xFF00FF: "F"}
def col(c): return LETTERS.get(c, "#%x" % c)
def num(v):
    if isinstance(v, float) and v == int(v): return str(int(v))
    return "%g" % v

# Colours as 0x00BBGGRR.
def rgb(r, g, b): return (b << 16) | (g << 8) | r
BLACK, WHITE, SILVER, GREY = 0, 0xFFFFFF, 0xC0C0C0, 0x808080
YELLOW, LIME, RED = 0x00FFFF, 0x00FF00, 0x0000FF

sections = []

# The program saves a page's static pictures first, then its indicators last.
def save_pass(k): return 0 if k == "SGraphic" else 2 if k in ("ValueInd", "Label", "TransLabel", "LED") else 1

# A number editor or spinner takes its width from its scale maximum when it is
# shown; the digit count is the program's (a power of ten counts one short).
def digit_count(n):
    a, k, p = abs(int(n)), 1, 10
    while a > p and k < 19: k, p = k + 1, p * 10
    return k

def gadget(kind, page, left, top, width, height, caption="", units="", **o):
    if kind in ("NumberEdit", "NumberSpin"): width = digit_count(o.get("scale", (0.0, 100.0))[1]) * 9 + 25
    label = is_label(kind)
    colour = o.get("colour", WHITE if kind in ("NumberEdit", "NumberSpin") else (BLACK if kind == "Label" else SILVER))
    inner = o.get("inner", WHITE if kind in ("NumberEdit", "NumberSpin", "Label") else GREY)
    plain = kind == "Graph" or label
    L = [("type", kind), ("vscreen", page), ("units_image_URL", units),
         ("bevel", int(o.get("bevel", 0 if plain or kind == "Thermometer" else 1))),
         ("left", left), ("top", top), ("height", height), ("width", width),
         ("colour", col(colour)), ("colour_Inner", col(inner)), ("caption", caption),
         ("Font_Name", o.get("font", "MS Sans Serif")), ("Font_Size", o.get("size", 8)),
         ("Font_Colour", col(o.get("fcolour", BLACK))), ("Font_Style", o.get("style", ""))]
    if block_b(kind):
        if is_button(kind): L.append(("GlyphFile", o.get("glyph", "")))
        if kind == "Pinger": L.append(("Ping_Rate", 5))
        if has_effect(kind): L.append(("EffectType", 0))
        if has_ranges(kind):
            L += [("raw_max", o.get("raw", (0, 1000))[1]), ("raw_min", o.get("raw", (0, 1000))[0]),
                  ("scale_max", num(o.get("scale", (0.0, 100.0))[1])),
                  ("scale_min", num(o.get("scale", (0.0, 100.0))[0])),
                  ("Precision", o.get("precision", 3)), ("Volts", 0)]
            if kind == "GraphOpPoint":
                L += [("raw_max2", o["raw2"][1]), ("raw_min2", o["raw2"][0]),
                      ("scale_max2", num(o["scale2"][1])), ("scale_min2", num(o["scale2"][0]))]
        if has_sectors(kind):
            L.append(("SectorShow", int(o.get("sectorshow", 1))))
            if is_round(kind):
                L += [("SectorOffset", o.get("soffset", 0)), ("SectorWidth", o.get("swidth", 0)),
                      ("NeedleShape", o.get("needle", 7)), ("NeedleColour", col(o.get("ncolour", LIME)))]
        spoof = o.get("spoof")
        L.append(("Spoofing", int(spoof is not None)))
        if spoof is not None:
            L += [("SpoofingJitter", int(o.get("jitter", 1))), ("SpoofValue", spoof)]
        if kind == "Graph":
            L += [("Zoom", o.get("zoom", 100)), ("NumPorts", o.get("numports", 1))]
        L.append(("ParserFile", o.get("script", "")))
        if has_sectors(kind):
            if plain:
                lo = mid = hi = colour
            else:
                lo, mid, hi = YELLOW, LIME, RED
            lo, mid, hi = o.get("sectors", (lo, mid, hi))
            L += [("SecM", o.get("secm", 333)), ("SecH", o.get("sech", 666)),
                  ("CSecL", col(lo)), ("CSecM", col(mid)), ("CSecH", col(hi))]
        if is_input(kind): L.append(("SysLog", int(o.get("syslog", 0))))
        if has_sectors(kind): L += [("AlarmSec", -1), ("AlarmSec2", -1)]
        node, port, ptype = o.get("at", (0, 0, 0))
        L += [("box", node), ("port", port), ("ptype", ptype)]
    if kind == "Graph":
        chans = o.get("channels", [RED, rgb(255, 160, 0), RED, BLACK, LIME, 0xFFFF00, 0x008000, GREY])
        chans = chans + [GREY] * (8 - len(chans))
        L += [("FillChannelNo", o.get("fill", 0)), ("interval", o.get("interval", 10)),
              ("LogFile", o.get("logfile", "")), ("LogCycle", 2)]
        L += [("ChanColour%d" % (i + 1), col(c)) for i, c in enumerate(chans)]
    if refreshable(kind): L.append(("refresh", o.get("refresh", 60)))
    if kind == "WebCam": L.append(("VideoIndex", 0))
    L += [("rem", o.get("rem", "")), ("ClickScreen", o.get("click", 0))]
    sections.append((page, save_pass(kind), len(sections), L))

MODBUS = 0
AIN, AOUT, STATE, DOUT, DIN, NODEVAR, QELVAR = range(7)
def ir(n): return (MODBUS, n, AIN)
def hr(n): return (MODBUS, n, AOUT)
def coil(n): return (MODBUS, n, DOUT)
def di(n): return (MODBUS, n, DIN)
def qv(n): return (0, n, QELVAR)

TITLE = dict(font="Arial", size=14, style="B")
NAVY = rgb(0x0E, 0x1A, 0x2C)
OFF_LED = rgb(0x30, 0x38, 0x30)

def title(page, text, colour=BLACK, left=20, top=12, width=900):
    gadget("TransLabel", page, left, top, width, 30, text, colour=colour, sectors=(colour, colour, colour),
           fcolour=colour, style="BT", font="Arial", size=14)

def note(page, left, top, width, text, colour=BLACK, size=8, style="T"):
    gadget("TransLabel", page, left, top, width, 20, text, colour=colour, sectors=(colour, colour, colour),
           fcolour=colour, style=style, size=size)

def led(page, left, top, caption, at, on=LIME, off=OFF_LED, width=130, fcolour=BLACK):
    gadget("LED", page, left, top, width, 22, caption, at=at, raw=(0, 1), scale=(0.0, 2.9999), precision=1,
           sectors=(off, off, on), fcolour=fcolour)

# ---------------------------------------------------------------- page 9: welcome
P = 9
note(P, 40, 176, 900, "Welcome to QEL", colour=WHITE, size=20, style="BT")
lines = [
    "This demonstration configuration shows the instrument families on their own pages.",
    "It polls the Modbus TCP simulator on 127.0.0.1:5020 (tools/modbus_sim.py - run.sh starts both).",
    "Pick a page below, with the page selector or with the arrows of the tool bar.",
    "Right-click a page for its menu. Options > Allow Spoof Data shows the spoofed values of page 5.",
    "Page 6 is animated by the start-up script scripts\\demo.qcs, in its own window (File > Script).",
    "An event lights coil 5 while the sine is above 75 % (page 1).",
]
for i, t in enumerate(lines):
    note(P, 42, 212 + i * 20, 900, t, colour=rgb(0xC8, 0xD6, 0xE6), size=9)
pages = [(1, "1   Plant overview"), (2, "2   Tanks, bars and linear meters"), (3, "3   Controls"),
         (4, "4   System statistics"), (5, "5   Scripts, pictures and spoofing"), (6, "6   Start-up script"),
         (7, "7   Pipes between tanks")]
BUTTON = rgb(0x1E, 0x3A, 0x5F)
for i, (target, text) in enumerate(pages):
    gadget("Label", P, 42, 340 + i * 42, 330, 34, text, colour=WHITE, inner=BUTTON, fcolour=WHITE,
           sectors=(WHITE, WHITE, WHITE), bevel=1, size=10, style="B", click=target,
           rem="shows page %d" % target)
gadget("Meter270", P, 420, 330, 210, 210, "Sine", "%", at=ir(0), needle=7)
gadget("Graph", P, 650, 330, 560, 210, "Sine and cosine", "%", at=ir(0), numports=2, interval=10,
       channels=[rgb(0xE0, 0x30, 0x30), rgb(0x20, 0x60, 0xE0)], fill=1, secm=100, sech=900)
led(P, 420, 560, "Modbus blinker", di(0), width=160, fcolour=WHITE)
gadget("Label", P, 650, 560, 200, 30, "", "!HH:MM:SS", at=qv(10016), raw=(0, 86400), scale=(0.0, 86400.0),
       colour=WHITE, inner=NAVY, fcolour=WHITE, sectors=(WHITE, WHITE, WHITE), font="Courier New", size=16,
       style="B", rem="time of day from the run loop")

# ---------------------------------------------------------------- page 1: overview
P = 1
title(P, "Plant overview  -  Modbus TCP simulator on 127.0.0.1:5020")
gadget("Meter270", P, 20, 60, 220, 220, "Low;Normal;High", "%", at=ir(0), needle=7)
note(P, 20, 284, 220, "Sine, input register 1", style="CT")
gadget("Meter270", P, 260, 60, 220, 220, "Cosine", "%", at=ir(1), needle=5, ncolour=rgb(0xFF, 0x40, 0x20),
       sectors=(rgb(0x40, 0x90, 0xFF), LIME, rgb(0xFF, 0x80, 0x00)))
note(P, 260, 284, 220, "Cosine, input register 2", style="CT")
gadget("Meter180", P, 500, 60, 240, 220, "Ramp", "counts", at=ir(2), raw=(0, 1000), scale=(0.0, 1000.0),
       needle=4, ncolour=BLACK, sectors=(LIME, YELLOW, RED), secm=600, sech=850)
note(P, 500, 284, 240, "Ramp, input register 3", style="CT")
gadget("Meter120", P, 760, 60, 240, 220, "Cool;Warm;Hot", "deg C", at=ir(3), raw=(200, 300), scale=(20.0, 30.0),
       needle=3, ncolour=rgb(0xD0, 0x10, 0x10), sectors=(rgb(0x40, 0xA0, 0xFF), LIME, RED), secm=300, sech=800)
note(P, 760, 284, 240, "Temperature, input register 4", style="CT")
gadget("Thermometer", P, 1030, 60, 90, 250, "Temp.", "C", at=ir(3), raw=(200, 300), scale=(20.0, 30.0),
       sectors=(rgb(0x40, 0xA0, 0xFF), LIME, RED), secm=300, sech=800)
gadget("TankV", P, 1140, 60, 110, 250, "Low;Mid;High", "%", at=ir(0),
       sectors=(rgb(0x30, 0x80, 0xE0), rgb(0x30, 0x80, 0xE0), rgb(0xE0, 0x60, 0x30)), secm=333, sech=800)
gadget("Graph", P, 20, 320, 720, 260, "Sine, cosine and ramp", "%", at=ir(0), numports=3, interval=10,
       logfile="plant_trend.clg", channels=[rgb(0xE0, 0x30, 0x30), rgb(0x20, 0x60, 0xE0), rgb(0x10, 0x90, 0x30)], secm=100, sech=900)
note(P, 760, 330, 300, "Coils and status inputs", style="BT")
led(P, 760, 356, "Pump (coil 1)", coil(0))
led(P, 900, 356, "Fan (coil 2)", coil(1))
led(P, 760, 386, "Blinker (input 1)", di(0), on=rgb(0xFF, 0xB0, 0x00))
led(P, 900, 386, "Fan off (input 2)", di(1), on=RED)
led(P, 1040, 356, "Sine high (coil 5)", coil(4), on=rgb(0x20, 0x90, 0xFF), width=150)
note(P, 1040, 380, 200, "set by an event", size=7)
note(P, 760, 430, 300, "Holding registers", style="BT")
gadget("ValueInd", P, 760, 456, 130, 44, "Slow ramp", "", at=hr(0), raw=(0, 100), scale=(0.0, 100.0), precision=3)
gadget("ValueInd", P, 900, 456, 130, 44, "Slow sine", "%", at=hr(1), raw=(0, 100), scale=(0.0, 100.0), precision=3)
gadget("HBar", P, 760, 520, 270, 30, "", "%", at=hr(1), raw=(0, 100), scale=(0.0, 100.0), precision=3)
gadget("ValueInd", P, 1060, 456, 130, 44, "Temperature", "C", at=ir(3), raw=(200, 300), scale=(20.0, 30.0),
       precision=4, sectors=(rgb(0x40, 0xA0, 0xFF), LIME, RED), secm=300, sech=800)

# ---------------------------------------------------------------- page 2: tanks and bars
P = 2
title(P, "Tanks, bars and linear meters")
tanks = [("TankC", ir(0), (0, 1000), (0.0, 100.0), "%"), ("TankE", ir(1), (0, 1000), (0.0, 100.0), "%"),
         ("TankH", ir(2), (0, 1000), (0.0, 1000.0), "l"), ("TankR", ir(3), (200, 300), (20.0, 30.0), "C"),
         ("TankRR", hr(1), (0, 100), (0.0, 100.0), "%"), ("TankV", hr(0), (0, 100), (0.0, 100.0), "%")]
liquids = [rgb(0x30, 0x80, 0xE0), rgb(0x20, 0xB0, 0x90), rgb(0xE0, 0xA0, 0x20), rgb(0xE0, 0x50, 0x40),
           rgb(0x70, 0x60, 0xD0), rgb(0x40, 0xA0, 0x40)]
for i, (kind, at, raw, scale, unit) in enumerate(tanks):
    x = 20 + i * 205
    note(P, x, 52, 190, kind, style="BCT")
    gadget(kind, P, x, 74, 190, 190, "Low;;High", unit, at=at, raw=raw, scale=scale, precision=3,
           sectors=(rgb(0xE0, 0x40, 0x40), liquids[i], liquids[i]), secm=150, sech=150, colour=SILVER)
note(P, 20, 290, 300, "HBar: sine", style="BT")
gadget("HBar", P, 20, 312, 360, 32, "Sine", "%", at=ir(0))
note(P, 20, 360, 300, "HMeter: temperature", style="BT")
gadget("HMeter", P, 20, 382, 360, 80, "Cool;Warm;Hot", "deg C", at=ir(3), raw=(200, 300), scale=(20.0, 30.0),
       sectors=(rgb(0x40, 0xA0, 0xFF), LIME, RED), secm=300, sech=800)
note(P, 20, 478, 300, "FlexHMeter: temperature", style="BT")
gadget("FlexHMeter", P, 20, 500, 360, 64, "", "", at=ir(3), raw=(200, 300), scale=(20.0, 30.0))
note(P, 420, 290, 120, "VBar: cosine", style="BT")
gadget("VBar", P, 440, 312, 44, 250, "", "%", at=ir(1))
note(P, 540, 290, 120, "VMeter: ramp", style="BT")
gadget("VMeter", P, 540, 312, 90, 250, "Ramp", "", at=ir(2), raw=(0, 1000), scale=(0.0, 1000.0),
       sectors=(LIME, YELLOW, RED), secm=600, sech=850)
note(P, 670, 290, 160, "FlexVMeter: slow sine", style="BT")
gadget("FlexVMeter", P, 680, 312, 90, 250, "", "", at=hr(1), raw=(0, 100), scale=(0.0, 100.0))
note(P, 820, 290, 200, "ValueInd: ramp", style="BT")
gadget("ValueInd", P, 820, 312, 200, 60, "Ramp", "counts", at=ir(2), raw=(0, 1000), scale=(0.0, 1000.0),
       precision=4, sectors=(LIME, YELLOW, RED), secm=600, sech=850)
note(P, 820, 390, 200, "Thermometer", style="BT")
gadget("Thermometer", P, 820, 412, 90, 160, "", "", at=hr(1), raw=(0, 100), scale=(0.0, 100.0))
gadget("Thermometer", P, 930, 412, 90, 160, "", "C", at=ir(3), raw=(200, 300), scale=(20.0, 30.0),
       sectors=(rgb(0x40, 0xA0, 0xFF), LIME, RED), secm=300, sech=800)

# ---------------------------------------------------------------- page 3: controls
P = 3
title(P, "Controls  -  each input writes a QEL variable or a Modbus output, shown again beside it", width=1240)
gadget("Dial", P, 20, 60, 200, 230, "Speed", "rpm", at=qv(1), raw=(0, 100), scale=(0.0, 100.0), precision=3)
gadget("Meter270", P, 240, 70, 200, 200, "Speed echo", "rpm", at=qv(1), raw=(0, 100), scale=(0.0, 100.0))
gadget("GearDial", P, 470, 70, 150, 170, "Trim", "", at=qv(2), raw=(0, 50), scale=(0.0, 50.0), precision=3,
       colour=rgb(0x90, 0xA0, 0xB0))
gadget("ValueInd", P, 480, 250, 130, 40, "Trim", "", at=qv(2), raw=(0, 50), scale=(0.0, 50.0), precision=3)
note(P, 650, 60, 400, "HSlider: set point, Modbus holding register 3", style="BT")
gadget("HSlider", P, 650, 84, 360, 56, "Set point", "", at=hr(2), raw=(0, 100), scale=(0.0, 100.0), precision=3)
gadget("Meter180", P, 1030, 60, 200, 170, "Set point (node)", "%", at=hr(2), raw=(0, 100), scale=(0.0, 100.0),
       needle=6, ncolour=rgb(0x20, 0x20, 0x20))
note(P, 650, 160, 300, "VSlider: level, QEL variable 4", style="BT")
gadget("VSlider", P, 660, 184, 70, 230, "Level", "", at=qv(3), raw=(0, 100), scale=(0.0, 100.0), precision=3)
gadget("VBar", P, 760, 184, 40, 230, "", "%", at=qv(3), raw=(0, 100), scale=(0.0, 100.0), precision=3)
note(P, 20, 320, 300, "NumberEdit and NumberSpin", style="BT")
gadget("NumberEdit", P, 20, 346, 70, 26, "Batch", "", at=qv(4), raw=(0, 1000), scale=(0.0, 1000.0), precision=3,
       size=10)
gadget("ValueInd", P, 110, 340, 120, 38, "Batch", "", at=qv(4), raw=(0, 1000), scale=(0.0, 1000.0), precision=4)
gadget("NumberSpin", P, 20, 392, 70, 26, "Shift", "", at=qv(5), raw=(0, 99), scale=(0.0, 99.0), precision=2,
       size=10)
gadget("ValueInd", P, 110, 386, 120, 38, "Shift", "", at=qv(5), raw=(0, 99), scale=(0.0, 99.0), precision=2)
note(P, 260, 320, 300, "DropMenu: mode, QEL variable 7", style="BT")
gadget("DropMenu", P, 260, 346, 200, 56, "Operating mode", "configs\\examples\\modes.dmi", at=qv(6),
       raw=(0, 10), scale=(0.0, 10.0), precision=2, colour=rgb(0xD8, 0xDC, 0xE0), inner=rgb(0xD8, 0xDC, 0xE0))
gadget("ValueInd", P, 480, 346, 120, 38, "Mode no.", "", at=qv(6), raw=(0, 10), scale=(0.0, 10.0), precision=2)
note(P, 20, 460, 600, "Buttons and switches, each with an LED showing what it wrote", style="BT")
gadget("PushButton", P, 20, 490, 130, 40, "Light off;Light on", "", at=coil(2), colour=rgb(0x40, 0xE0, 0x40),
       inner=rgb(0xC8, 0xC8, 0xC8), size=10, style="B")
led(P, 20, 540, "Coil 3", coil(2))
gadget("BitButton", P, 170, 490, 130, 40, "Pulse;Pulsing", "", at=qv(7), colour=rgb(0xFF, 0xC0, 0x40),
       inner=rgb(0xC8, 0xC8, 0xC8), size=10, style="B")
led(P, 170, 540, "QEL variable 8", qv(7), width=140)
gadget("RockerSwitch", P, 330, 480, 150, 56, "Heater off;Heater on", "", at=coil(3), colour=RED, inner=OFF_LED)
led(P, 330, 540, "Coil 4", coil(3), on=RED)
gadget("ToggleSwitch", P, 510, 470, 70, 110, "Off;On", "", at=qv(8), colour=LIME, inner=rgb(0x60, 0x60, 0x60))
led(P, 600, 510, "QEL variable 9", qv(8), width=140)

# ---------------------------------------------------------------- page 4: system statistics
P = 4
title(P, "System statistics  -  the run loop's own figures, kept in QEL variables", colour=WHITE)
gadget("Label", P, 20, 60, 260, 44, "", "!HH:MM:SS", at=qv(10016), raw=(0, 86400), scale=(0.0, 86400.0),
       colour=rgb(0x60, 0xFF, 0x90), inner=rgb(0x10, 0x14, 0x18), fcolour=rgb(0x60, 0xFF, 0x90),
       sectors=(rgb(0x60, 0xFF, 0x90),) * 3, font="Courier New", size=22, style="BC")
gadget("Meter270", P, 20, 130, 230, 230, "Tick time", "us", at=qv(10015), raw=(0, 5000), scale=(0.0, 5000.0),
       needle=7, ncolour=rgb(0xFF, 0xA0, 0x20), fcolour=WHITE, colour=rgb(0x50, 0x58, 0x60),
       inner=rgb(0x30, 0x34, 0x38), sectors=(LIME, YELLOW, RED), secm=400, sech=800)
gadget("Graph", P, 280, 60, 620, 300, "Tick time", "us", at=qv(10015), raw=(0, 5000), scale=(0.0, 5000.0),
       interval=10, channels=[rgb(0xFF, 0xA0, 0x20)], fill=1, secm=400, sech=800, fcolour=BLACK,
       colour=rgb(0x50, 0x58, 0x60), bevel=1, inner=rgb(0x30, 0x34, 0x38))
stats = [("Working set", 10001, "MiB", (0, 1048576), (0.0, 1024.0), 4),
         ("CPU per second", 10014, "ms", (0, 10000000), (0.0, 1000.0), 4),
         ("Threads", 10011, "", (0, 1000), (0.0, 1000.0), 1),
         ("Open files", 10010, "", (0, 1000), (0.0, 1000.0), 1),
         ("Modbus sent / min", 10022, "bytes", (0, 1000000), (0.0, 1000000.0), 1),
         ("Modbus received / min", 10023, "bytes", (0, 1000000), (0.0, 1000000.0), 1),
         ("Queued requests", 10020, "", (0, 1000), (0.0, 1000.0), 1),
         ("Busy HTTP slots", 10021, "", (0, 10), (0.0, 10.0), 1)]
for i, (name, var, unit, raw, scale, precision) in enumerate(stats):
    x, y = 920 + (i % 2) * 172, 60 + (i // 2) * 62
    gadget("ValueInd", P, x, y, 164, 48, name, unit, at=qv(var), raw=raw, scale=scale, precision=precision,
           sectors=(rgb(0x60, 0xFF, 0x90),) * 3)
note(P, 20, 400, 1200, "QEL variables 10000 and up hold the program's statistics: the page shows them like any port.",
     colour=rgb(0xC0, 0xC8, 0xD0), size=9)

# ---------------------------------------------------------------- page 5: scripts, pictures, spoofing
P = 5
title(P, "Scaling scripts, pictures and spoofed values")
note(P, 20, 50, 700, "Driven by scaling scripts (scripts\\demo_wave.qsa, scripts\\demo_beat.qsa): no node needed",
     style="BT")
gadget("Meter270", P, 20, 76, 200, 200, "Wave", "", at=qv(20), script="scripts\\demo_wave.qsa", needle=2,
       ncolour=rgb(0x20, 0x40, 0xC0))
gadget("Graph", P, 240, 76, 360, 200, "Two scripts", "", at=qv(20), numports=1, interval=5,
       script="scripts\\demo_wave.qsa", channels=[rgb(0x20, 0x40, 0xC0)])
gadget("VBar", P, 620, 76, 40, 200, "", "", at=qv(21), script="scripts\\demo_beat.qsa")
gadget("TankE", P, 680, 76, 150, 150, "Low;Mid;High", "%", at=qv(21), script="scripts\\demo_beat.qsa",
       sectors=(rgb(0x30, 0x80, 0xE0), rgb(0x30, 0xA0, 0x70), rgb(0xE0, 0x60, 0x30)))
note(P, 20, 300, 270, "Operating point: sine against cosine", style="BT")
gadget("GraphOpPoint", P, 20, 324, 250, 250, "", "media\\pictures\\pumpcurve.jpg", at=ir(0), raw=(0, 1000),
       scale=(0.0, 100.0), raw2=(0, 1000), scale2=(0.0, 100.0), inner=rgb(0x20, 0x60, 0xE0), refresh=600,
       bevel=0)
note(P, 300, 300, 300, "A static picture", style="BT")
gadget("SGraphic", P, 300, 324, 180, 120, "Pump curve", "media\\pictures\\pumpcurve.jpg", bevel=0)
note(P, 620, 300, 600, "Spoofed values with jitter: tick Options > Allow Spoof Data", style="BT")
gadget("Meter180", P, 620, 324, 200, 160, "Spoofed", "%", at=ir(0), spoof=700, needle=5)
gadget("ValueInd", P, 840, 324, 160, 44, "Spoofed", "counts", at=ir(2), raw=(0, 1000), scale=(0.0, 1000.0),
       precision=5, spoof=500)
gadget("HBar", P, 840, 390, 240, 30, "", "%", at=ir(1), spoof=250)
led(P, 840, 440, "Spoofed lamp", di(0), on=rgb(0xFF, 0x60, 0x00))
note(P, 620, 500, 600, "A web page instrument showing a local page", style="BT")
gadget("WGraphic", P, 620, 524, 360, 170, "help\\index.html", "file://help/index.html", colour=rgb(0xD8, 0xDC, 0xE0),
       refresh=600)

# ---------------------------------------------------------------- page 6: start-up script
P = 6
title(P, "Start-up script  -  scripts\\demo.qcs animates QEL variables 31 to 40", width=1240)
gadget("Meter270", P, 20, 60, 220, 220, "Sine", "%", at=qv(30), needle=7)
gadget("Meter270", P, 260, 60, 220, 220, "Cosine", "%", at=qv(31), needle=5, ncolour=rgb(0xFF, 0x40, 0x20),
       sectors=(rgb(0x40, 0x90, 0xFF), LIME, rgb(0xFF, 0x80, 0x00)))
gadget("Graph", P, 500, 60, 560, 220, "Sine, cosine and ramp", "%", at=qv(30), numports=3, interval=5,
       channels=[rgb(0xE0, 0x30, 0x30), rgb(0x20, 0x60, 0xE0), rgb(0x10, 0x90, 0x30)], secm=100, sech=900)
gadget("TankV", P, 1080, 60, 150, 220, "Low;Mid;High", "%", at=qv(34),
       sectors=(rgb(0xE0, 0x40, 0x40), rgb(0x30, 0x80, 0xE0), rgb(0x30, 0x80, 0xE0)), secm=150, sech=900)
note(P, 1080, 284, 150, "Tank level, random walk", style="CT")
gadget("Thermometer", P, 20, 320, 90, 250, "Temp.", "C", at=qv(35), raw=(0, 500), scale=(0.0, 50.0),
       sectors=(rgb(0x40, 0xA0, 0xFF), LIME, RED), secm=400, sech=560)
note(P, 140, 320, 300, "Ramp, every 20 seconds", style="BT")
gadget("HBar", P, 140, 344, 340, 32, "Ramp", "%", at=qv(32))
led(P, 140, 400, "Square wave", qv(33), width=160)
stats = [("Seconds running", 36, "s", (0, 100000), 1), ("Time of day", 37, "hhmm", (0, 2400), 1),
         ("Dice", 38, "", (0, 6), 1), ("Demo starts", 39, "", (0, 100000), 1)]
for i, (name, var, unit, raw, precision) in enumerate(stats):
    gadget("ValueInd", P, 140 + (i % 2) * 180, 440 + (i // 2) * 64, 170, 50, name, unit, at=qv(var), raw=raw,
           scale=(float(raw[0]), float(raw[1])), precision=precision, sectors=(LIME, LIME, LIME))
for i, t in enumerate(["The script runs on a thread of its own.",
                       "Its window (minimised at start) shows what it prints.",
                       "Its start count is a persistent variable, kept in the NVS folder,",
                       "so it goes on counting across restarts."]):
    note(P, 520, 330 + i * 22, 700, t, size=9)

# ---------------------------------------------------------------- page 7: pipes between tanks
P = 7
title(P, "Pipes between tanks  -  lines drawn on the page")
gadget("TankV", P, 80, 110, 130, 240, "Low;Mid;High", "%", at=ir(0),
       sectors=(rgb(0x30, 0x80, 0xE0), rgb(0x30, 0x80, 0xE0), rgb(0xE0, 0x60, 0x30)), secm=333, sech=800)
note(P, 80, 354, 130, "Raw water (sine)", style="CT")
gadget("TankR", P, 500, 150, 160, 160, "Low;Mid;High", "%", at=ir(1),
       sectors=(rgb(0x30, 0xA0, 0x60), rgb(0x30, 0xA0, 0x60), rgb(0xE0, 0x60, 0x30)), secm=333, sech=800)
note(P, 500, 314, 160, "Mixer (cosine)", style="CT")
gadget("TankV", P, 940, 110, 130, 240, "Low;Mid;High", "%", at=qv(34),
       sectors=(rgb(0x30, 0x80, 0xE0), rgb(0x30, 0x80, 0xE0), rgb(0xE0, 0x60, 0x30)), secm=333, sech=800)
note(P, 940, 354, 130, "Clean water (script)", style="CT")
led(P, 300, 262, "Pump (coil 1)", coil(0))
led(P, 680, 204, "Fan (coil 2)", coil(1))
gadget("ValueInd", P, 560, 470, 140, 44, "Return flow", "%", at=hr(1), raw=(0, 100), scale=(0.0, 100.0), precision=3)
for i, t in enumerate(["Draw a line with Alt + right drag, or with the page menu's Draw Line.",
                       "Shift + right drag moves a line's end, and joined ends move together.",
                       "Right-click a line for its width and colour, or to delete it.",
                       "Move Instruments in the page menu nudges instruments and lines."]):
    note(P, 80, 560 + i * 22, 800, t, size=9)

PIPE, FRAME = rgb(0x46, 0x6E, 0x9A), rgb(0x60, 0x68, 0x70)
page_lines = [
    # raw water to the mixer, through the pump
    (210, 290, 500, 290, 8, PIPE, P),
    # mixer over the top to the clean water tank
    (660, 190, 800, 190, 8, PIPE, P), (800, 190, 800, 140, 8, PIPE, P), (800, 140, 940, 140, 8, PIPE, P),
    # the return below the tanks, under the flow indicator
    (1005, 350, 1005, 440, 8, PIPE, P), (1005, 440, 145, 440, 8, PIPE, P), (145, 440, 145, 350, 8, PIPE, P),
    # a frame around the plant
    (40, 70, 1120, 70, 2, FRAME, P), (1120, 70, 1120, 530, 2, FRAME, P), (1120, 530, 40, 530, 2, FRAME, P),
    (40, 530, 40, 70, 2, FRAME, P),
]

# ---------------------------------------------------------------- events
events = []

def event(ident, name, cause, effect, log=1):
    """One local event: one cause on a port with its band, one output effect."""
    (node, port, ptype), raw, scale, lower, upper = cause
    L = [("id", ident), ("name", name), ("enabled", 1), ("log", log),
         ("c0_Logic", 1), ("c0_name", name), ("c0_Scaler", ""), ("c0_box", node), ("c0_port", port),
         ("c0_ptype", ptype), ("c0_volts", 0), ("c0_raw_max", raw[1]), ("c0_raw_min", raw[0]),
         ("c0_scale_max", num(scale[1])), ("c0_scale_min", num(scale[0])),
         ("c0_Cupper", num(upper)), ("c0_Clower", num(lower)), ("c0_Rupper", num(upper)), ("c0_Rlower", num(lower))]
    L += [("c%d_Logic" % i, 0) for i in range(1, 8)]
    L += [("OnTimer_days", "1111111"), ("OnTimer_Type", 0), ("OnTimer_DTime", 0), ("OffTimer_Type", 0),
          ("OffTimer_DTime", 0)]
    (onode, oport, optype), on, off = effect
    L += [("e0_type", 1), ("e0_box", onode), ("e0_port", oport), ("e0_ptype", optype), ("e0_on_value", on),
          ("e0_vtype", "set"), ("e0_off_value", off), ("e0_off_enabled", 1)]
    L += [("e%d_type" % j, 0) for j in range(1, 4)]
    events.append(("event%d" % len(events), L))

event(0, "Sine high", (ir(0), (0, 1000), (0.0, 100.0), 75.0, 100.0), (coil(4), 1, 0))

VARNAMES = {30: "Sine", 31: "Cosine", 32: "Ramp", 33: "Square", 34: "Tank level", 35: "Temperature",
            36: "Seconds", 37: "Time", 38: "Dice", 39: "Demo starts"}

# ---------------------------------------------------------------- write
out = []
out.append("[QEL]")
out += ["Revision=1.168", "Skim=0", "top=0", "left=0", "max_width=1280", "max_height=800", "width=1280",
        "height=800", "MaxConcConns=10", "PageCycleTime=10", "AlarmSound=", "StartUpScript=scripts\\demo.qcs",
        "SpoofFH_URL=http://127.0.0.1:8080/FH"]
page_defs = {
    1: ("Plant overview", rgb(0xDC, 0xDE, 0xE0), "media\\backgrounds\\steel.jpg", 1, 1, 0, 0),
    2: ("Tanks and bars", rgb(0xE6, 0xEC, 0xF2), "media\\backgrounds\\grid.jpg", 1, 1, 0, 0),
    3: ("Controls", rgb(0xE4, 0xE8, 0xEC), "none", 0, 1, 0, 0),
    4: ("System statistics", rgb(0x24, 0x2A, 0x32), "none", 0, 1, 0, 0),
    5: ("Scripts and pictures", rgb(0xF0, 0xF0, 0xEA), "none", 0, 1, 0, 0),
    6: ("Start-up script", rgb(0xE8, 0xEC, 0xE4), "none", 0, 1, 0, 0),
    7: ("Pipes between tanks", rgb(0xEC, 0xEE, 0xF0), "none", 0, 1, 0, 0),
    9: ("Welcome", NAVY, "media\\backgrounds\\Fieldhub_Header.jpg", 0, 1, 0, 1),
}
for p in range(1, 101):
    name, colour, bg, tile, ws, hs, ex = page_defs.get(p, ("", 0xC0C0C0, "", 0, 1, 0, 0))
    # Every page is written, as the program saves them; an unused page's
    # button-face colour reads back as silver, written "S".
    # Paths below the program folder are stored in lower case.
    out += ["[Page%d]" % p, "PageName=" + name, "Colour=" + col(colour), "BackGround=" + bg.lower(),
            "BackGroundTile=%d" % tile, "BackGroundWStretch=%d" % ws, "BackGroundHStretch=%d" % hs,
            "ExcludeCycle=%d" % ex]
out += ["[Server]", "ServerPort=4321", "ServerActive=1", "ServerQuality=60"]
sections = [("Ins%d" % n, g[3]) for n, g in enumerate(sorted(sections))]
count = len(sections)

# A load names each port and QEL variable still without a name after the
# caption of the first instrument on it, in file order: written as a save
# after that load writes it.
PORT_KEYS = {AIN: "AInput", AOUT: "AOutput", DIN: "DInput", DOUT: "DOutput", STATE: "State", NODEVAR: "NodeVar"}
def name_port(text, node, port, ptype, caption):
    if ptype == QELVAR:
        if not VARNAMES.get(port): VARNAMES[port] = caption
        return text
    if node != MODBUS or ptype not in PORT_KEYS or not caption: return text
    at = re.search(r'^\[PortName_%d\]\n(?:[^[\n][^\n]*\n)*?%s=\n' % (port, PORT_KEYS[ptype]), text, re.M)
    return text if not at else text[:at.end() - 1] + caption + text[at.end() - 1:]
for _, keys in sections:
    k = dict(keys)
    if "box" in k: nodes = name_port(nodes, k["box"], k["port"], k["ptype"], k["caption"])
# The statistics variables 10000.. are named by every load that finds 10000 unnamed.
STATS = {0: "PageFaultCount", 1: "WorkingSetSize", 2: "PagefileUsage", 3: "PeakWorkingSetSize",
         4: "PeakPagefileUsage", 10: "GDI Objects", 11: "User Objects", 12: "Kernel Time uS*10/S",
         13: "User Time   uS*10/S", 14: "Total Time  uS*10/S", 15: "Tick time", 20: "Queued requests",
         21: "Busy HTTP slots", 22: "Modbus TX Bytes/Min", 23: "Modbus RX Bytes/Min", 24: "FH TX Bytes/Min",
         25: "FH RX Bytes/Min", 26: "Server Connections"}
VARNAMES.update({10000 + k: v for k, v in STATS.items()})
body = "\n".join(out) + "\n" + nodes
sections += events
sections.append(("Lines", [("L%d" % i, "%d,%d,%d,%d,%d,%X,%d" % l) for i, l in enumerate(page_lines)]))
for block in range(101):
    names = [VARNAMES.get(block * 100 + k, "") for k in range(100)]
    if any(names): sections.append(("QELVarNames%d" % block, [("N%d" % k, n) for k, n in enumerate(names)]))
for name, keys in sections:
    body += "[%s]\n" % name + "".join("%s=%s\n" % (k, v) for k, v in keys)
open(SRC, "w", newline='').write(body.replace("\n", "\r\n"))
print(count, "instruments")
