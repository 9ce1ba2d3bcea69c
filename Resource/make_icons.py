#!/usr/bin/env python3
"""Draws the program's PNG icons into this folder.

Only the Python standard library is used: a small anti-aliased rasteriser
(4 x 4 samples per pixel) over a few flat shapes, and a zlib/struct PNG
writer. The output is deterministic, so re-running it reproduces the
committed files byte for byte.

    python3 Resource/make_icons.py
"""

import math
import os
import struct
import zlib

OUT = os.path.dirname(os.path.abspath(__file__))

BLUE = (0x2e, 0x88, 0xc4)
BLUE_LIGHT = (0x45, 0xa4, 0xe3)
BLUE_DARK = (0x1f, 0x6a, 0x9c)
GREY = (113, 126, 150)
GREY_DARK = (96, 109, 133)
WHITE = (255, 255, 255)
ORANGE = (0xf0, 0x9a, 0x1e)
RED = (0xd9, 0x3f, 0x3f)
RED_DARK = (0xb0, 0x2e, 0x2e)

SS = 4  # samples per pixel along each axis


# ---------------------------------------------------------------- shapes
# A shape is (bbox, inside) with bbox = (x0, y0, x1, y1) and inside(x, y).

def rect(x0, y0, x1, y1, r=0.0):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        if r <= 0:
            return True
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return (x0, y0, x1, y1), inside


def circle(cx, cy, r):
    return (cx - r, cy - r, cx + r, cy + r), \
        lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, w):
    lo, hi = (r - w / 2) ** 2, (r + w / 2) ** 2
    R = r + w / 2
    return (cx - R, cy - R, cx + R, cy + R), \
        lambda x, y: lo <= (x - cx) ** 2 + (y - cy) ** 2 <= hi


def _seg_dist2(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy
    t = 0.0 if ll == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / ll))
    px, py = ax + t * dx - x, ay + t * dy - y
    return px * px + py * py


def polyline(points, w):
    """A stroke of width w along the points, with round joins and caps."""
    h = w / 2
    segs = list(zip(points, points[1:]))
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]

    def inside(x, y):
        for (ax, ay), (bx, by) in segs:
            if _seg_dist2(x, y, ax, ay, bx, by) <= h * h:
                return True
        return False
    return (min(xs) - h, min(ys) - h, max(xs) + h, max(ys) + h), inside


def polygon(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    n = len(points)

    def inside(x, y):
        c = False
        j = n - 1
        for i in range(n):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                c = not c
            j = i
        return c
    return (min(xs), min(ys), max(xs), max(ys)), inside


def arc_points(cx, cy, rx, ry, a0, a1, steps=24):
    """Points of an elliptic arc; angles in degrees, counter-clockwise on screen."""
    pts = []
    for i in range(steps + 1):
        a = math.radians(a0 + (a1 - a0) * i / steps)
        pts.append((cx + rx * math.cos(a), cy - ry * math.sin(a)))
    return pts


def union(*shapes):
    bx = (min(s[0][0] for s in shapes), min(s[0][1] for s in shapes),
          max(s[0][2] for s in shapes), max(s[0][3] for s in shapes))
    return bx, lambda x, y: any(s[1](x, y) for s in shapes)


def minus(a, b):
    return a[0], lambda x, y: a[1](x, y) and not b[1](x, y)


def frame(x0, y0, x1, y1, w, top=None):
    """Outline of a rectangle, stroke w (top edge stroke `top`)."""
    return minus(rect(x0, y0, x1, y1), rect(x0 + w, y0 + (top or w), x1 - w, y1 - w))


# ---------------------------------------------------------------- canvas

class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]  # straight RGBA 0..1

    def draw(self, shape, color, alpha=1.0):
        """Source-over paint of `shape`; color is an RGB tuple or f(x, y) -> RGB."""
        (x0, y0, x1, y1), inside = shape
        ix0, iy0 = max(0, int(math.floor(x0))), max(0, int(math.floor(y0)))
        ix1, iy1 = min(self.w, int(math.ceil(x1)) + 1), min(self.h, int(math.ceil(y1)) + 1)
        n = SS * SS
        for py in range(iy0, iy1):
            for px in range(ix0, ix1):
                hits = 0
                for sy in range(SS):
                    y = py + (sy + 0.5) / SS
                    for sx in range(SS):
                        if inside(px + (sx + 0.5) / SS, y):
                            hits += 1
                if not hits:
                    continue
                a = alpha * hits / n
                c = color(px + 0.5, py + 0.5) if callable(color) else color
                d = self.px[py * self.w + px]
                out_a = a + d[3] * (1 - a)
                for k in range(3):
                    src = c[k] / 255.0
                    d[k] = (src * a + d[k] * d[3] * (1 - a)) / out_a
                d[3] = out_a

    def save(self, name):
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)
            for x in range(self.w):
                r, g, b, a = self.px[y * self.w + x]
                if a <= 0:
                    raw += b"\0\0\0\0"
                else:
                    raw += bytes(int(round(v * 255)) for v in (r, g, b, a))
        def chunk(tag, data):
            return struct.pack(">I", len(data)) + tag + data + \
                struct.pack(">I", zlib.crc32(tag + data) & 0xffffffff)
        png = b"\x89PNG\r\n\x1a\n" + \
            chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)) + \
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(png)


def vgradient(top, bottom, y0, y1):
    def color(x, y):
        t = min(1.0, max(0.0, (y - y0) / (y1 - y0)))
        return tuple(top[k] + (bottom[k] - top[k]) * t for k in range(3))
    return color


# ---------------------------------------------------------------- stroke font
# Glyphs are polylines in a unit box (x right, y down); each entry is
# (advance width factor, [polyline, ...]).

def _c_arc(a0, a1):
    return arc_points(0.5, 0.5, 0.5, 0.5, a0, a1)


GLYPHS = {
    "A": (1.0, [[(0, 1), (0.5, 0), (1, 1)], [(0.22, 0.64), (0.78, 0.64)]]),
    "C": (0.95, [_c_arc(50, 310)]),
    "D": (0.95, [[(0.45, 0), (0, 0), (0, 1), (0.45, 1)],
                 arc_points(0.45, 0.5, 0.5, 0.5, 90, -90)]),
    "E": (0.8, [[(1, 0), (0, 0), (0, 1), (1, 1)], [(0, 0.5), (0.8, 0.5)]]),
    "F": (0.8, [[(1, 0), (0, 0), (0, 1)], [(0, 0.5), (0.8, 0.5)]]),
    "G": (1.0, [_c_arc(45, 360) + [(0.55, 0.5)]]),
    "I": (0.1, [[(0, 0), (0, 1)]]),
    "L": (0.75, [[(0, 0), (0, 1), (1, 1)]]),
    "M": (1.15, [[(0, 1), (0, 0), (0.5, 0.62), (1, 0), (1, 1)]]),
    "N": (0.95, [[(0, 1), (0, 0), (1, 1), (1, 0)]]),
    "O": (1.05, [arc_points(0.5, 0.5, 0.5, 0.5, 0, 360, 36)]),
    "R": (0.9, [[(0, 1), (0, 0), (0.55, 0)] + arc_points(0.55, 0.25, 0.25, 0.25, 90, -90)
                + [(0, 0.5)], [(0.5, 0.5), (1, 1)]]),
    "T": (0.9, [[(0, 0), (1, 0)], [(0.5, 0), (0.5, 1)]]),
    "V": (1.0, [[(0, 0), (0.5, 1), (1, 0)]]),
    " ": (0.5, []),
}


def text_shape(text, x, y, height, width, gap, stroke):
    """Union of the strokes of `text`, glyph box height x width at (x, y)."""
    parts = []
    for ch in text:
        adv, lines = GLYPHS[ch]
        gw = width * adv
        for line in lines:
            parts.append(polyline([(x + px * gw, y + py * height) for px, py in line], stroke))
        x += gw + gap
    return union(*parts), x - gap


# ---------------------------------------------------------------- pictures

def lens_mark(c, x, y, s, base=BLUE, fg=WHITE):
    """The brand mark: a rounded square with a camera lens."""
    c.draw(rect(x, y, x + s, y + s, s * 0.22), base)
    cx, cy = x + s / 2, y + s / 2
    c.draw(ring(cx, cy, s * 0.28, s * 0.09), fg)
    c.draw(circle(cx, cy, s * 0.12), fg)
    c.draw(circle(x + s * 0.79, y + s * 0.21, s * 0.055), fg)


def make_logos():
    c = Canvas(150, 32)
    lens_mark(c, 2, 2, 28)
    shape, _ = text_shape("VELMORA", 40, 9, 14, 11, 4.2, 2.4)
    c.draw(shape, WHITE)
    c.save("logo.png")

    c = Canvas(128, 16)
    shape, _ = text_shape("DEVICE CONFIG", 2, 3, 10, 7.2, 2.8, 1.6)
    c.draw(shape, BLUE_LIGHT)
    c.save("logo_sub.png")

    c = Canvas(56, 56)
    lens_mark(c, 2, 2, 52)
    c.save("about-logo.png")


def make_message_icons():
    c = Canvas(40, 40)
    c.draw(circle(20, 20, 18), BLUE)
    c.draw(circle(20, 12, 2.5), WHITE)
    c.draw(rect(17.8, 16.5, 22.2, 29.5, 1.0), WHITE)
    c.save("information.png")

    c = Canvas(40, 40)
    tri = [(20, 4.5), (36.5, 34), (3.5, 34)]
    c.draw(union(polygon(tri), polyline(tri + [tri[0]], 5)), ORANGE)
    c.draw(polyline([(20, 14), (20, 25)], 3.4), WHITE)
    c.draw(circle(20, 30, 2.0), WHITE)
    c.save("warning.png")


def make_title_bar():
    c = Canvas(64, 32)
    c.draw(rect(0, 0, 64, 32), vgradient((84, 97, 121), (64, 76, 98), 0, 30))
    c.draw(rect(0, 30, 64, 32), BLUE)
    c.save("toolbar.png")


def make_title_buttons():
    glyphs = {
        "close": union(polyline([(5, 4.5), (12, 11.5)], 1.6),
                       polyline([(12, 4.5), (5, 11.5)], 1.6)),
        "min": rect(4, 9, 13, 10.5),
        "max": frame(4, 3.5, 13, 12.5, 1.2, 2.0),
        "restore": union(minus(frame(6.5, 3, 13.5, 10, 1.2, 1.8), rect(4, 5.5, 11, 13)),
                         frame(4, 6, 11, 13, 1.2, 1.8)),
        "about": union(rect(4, 4, 13, 5.4), rect(4, 7.3, 13, 8.7), rect(4, 10.6, 13, 12)),
    }
    for name, glyph in glyphs.items():
        for state in ("normal", "hover", "pressed", "disabled"):
            c = Canvas(17, 16)
            back = rect(0, 0, 17, 16, 2.0)
            if state == "hover":
                if name == "close":
                    c.draw(back, RED)
                else:
                    c.draw(back, WHITE, 0.22)
            elif state == "pressed":
                if name == "close":
                    c.draw(back, RED_DARK)
                else:
                    c.draw(back, (0, 0, 0), 0.28)
            c.draw(glyph, WHITE, 0.35 if state == "disabled" else 0.95)
            c.save("%s-%s.png" % (name, state))


def make_page_tabs():
    # The tab body fills the top; the bottom 12 px match the tab button's
    # bottom padding and hold the pointer of the current page.
    W, H, BODY = 100, 40, 28
    # Rounded upper corners, square lower ones.
    shaped = union(rect(0, 0, W, BODY, 3.0), rect(0, BODY - 4, W, BODY))
    pointer = polygon([(W / 2 - 7, BODY - 0.5), (W / 2 + 7, BODY - 0.5), (W / 2, BODY + 6)])

    def tab(name, fill, with_pointer=False, extra=None):
        c = Canvas(W, H)
        c.draw(shaped, fill)
        if with_pointer:
            c.draw(pointer, fill if not callable(fill) else BLUE)
        if extra:
            extra(c)
        c.save(name)

    # Flat bodies, each dark enough for the tab's white text (4.1:1 and more;
    # the chosen tab's blue 3.9:1, as the push buttons): the tab under the
    # pointer darkens rather than lightens.
    tab("page-tab-normal.png", GREY)
    tab("page-tab-hover.png", GREY_DARK)
    tab("page-tab-pressed.png", BLUE, True)
    tab("page-tab-disable.png", (0xdd, 0xdd, 0xdd))

    def strip_marker(c):
        # A small arrow: this tab opens a strip of further pages.
        c.draw(polygon([(W - 14, BODY / 2 - 2), (W - 6, BODY / 2 - 2), (W - 10, BODY / 2 + 3)]),
               WHITE, 0.9)
    tab("page-hover-tab-pressed.png", BLUE, True, strip_marker)


def make_small_controls():
    c = Canvas(12, 8)
    c.draw(polyline([(2.5, 2.2), (6, 5.7), (9.5, 2.2)], 1.7), GREY)
    c.save("down.png")

    box = rect(0.5, 0.5, 13.5, 13.5, 2.0)
    inner = rect(1.5, 1.5, 12.5, 12.5, 1.2)

    c = Canvas(14, 14)
    c.draw(box, (0x9a, 0xa7, 0xb8))
    c.draw(inner, WHITE)
    c.save("c_uncheck.png")

    c = Canvas(14, 14)
    c.draw(box, BLUE)
    c.draw(polyline([(3.6, 7.2), (6.0, 9.7), (10.6, 4.4)], 1.9), WHITE)
    c.save("c_check.png")

    c = Canvas(14, 14)
    c.draw(box, BLUE)
    c.draw(inner, WHITE)
    c.draw(rect(4, 4, 10, 10, 1.0), BLUE)
    c.save("c_partical_check.png")


# The check boxes and radio buttons of the pages and dialogs. Their outline
# is dark enough to stand out by 3:1 from every surface they are drawn on,
# the light pages and dialogs (the orange and grey dialogs of some editions
# too); on the dark surfaces of edition 54 their white inside does. The tick
# and the dot differ from the unchecked inside by 3.9:1 or more, in every
# state. Hovered (and held down) the inside turns light blue and the chosen
# look darker; disabled they turn grey.
OUTLINE = (0x3e, 0x4a, 0x5a)
HOVER_INSIDE = (0xe3, 0xef, 0xf9)
OFF_OUTLINE = (0x7a, 0x7a, 0x7a)
OFF_INSIDE = (0xe6, 0xe6, 0xe6)

CHOICE_STATES = {
    # state: (outline, unchecked inside, checked fill)
    "normal": (OUTLINE, WHITE, BLUE),
    "hover": (OUTLINE, HOVER_INSIDE, BLUE_DARK),
    "disabled": (OFF_OUTLINE, OFF_INSIDE, OFF_OUTLINE),
}


def make_choice_marks():
    box = rect(0.5, 0.5, 13.5, 13.5, 2.0)
    box_inner = rect(1.5, 1.5, 12.5, 12.5, 1.2)
    tick = polyline([(3.6, 7.2), (6.0, 9.7), (10.6, 4.4)], 1.9)
    for state, (outline, inside, fill) in CHOICE_STATES.items():
        c = Canvas(14, 14)
        c.draw(box, outline)
        c.draw(box_inner, inside)
        c.save("box-unchecked-%s.png" % state)

        c = Canvas(14, 14)
        c.draw(box, outline)
        c.draw(box_inner, fill)
        c.draw(tick, WHITE)
        c.save("box-checked-%s.png" % state)

        c = Canvas(14, 14)
        c.draw(circle(7, 7, 6.5), outline)
        c.draw(circle(7, 7, 5.5), inside)
        c.save("radio-unchecked-%s.png" % state)

        c = Canvas(14, 14)
        c.draw(circle(7, 7, 6.5), outline)
        c.draw(circle(7, 7, 5.5), inside)
        c.draw(circle(7, 7, 3.2), fill)
        c.save("radio-checked-%s.png" % state)


if __name__ == "__main__":
    make_logos()
    make_message_icons()
    make_title_bar()
    make_title_buttons()
    make_page_tabs()
    make_small_controls()
    make_choice_marks()
