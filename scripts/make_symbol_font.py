#!/usr/bin/python3
"""Makes the small embedded symbol faces (assets/fonts/VEKNativeSymbols-Regular.otf and -Bold.otf)
from the installed Noto Sans CJK SC faces: only the few characters the interface draws in every
language that Inter lacks, so that showing them never loads the system's whole CJK face (megabytes
mapped and parsed). Chinese text itself still falls back to the system CJK face.

Needs fontTools (Debian: python3-fonttools) and fonts-noto-cjk.
Usage: scripts/make_symbol_font.py [output folder]   (default: assets/fonts beside this script)
"""
import os
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

FAMILY = "VEKNative Symbols"
# The signed-out account badge, the apps hub's menu mark and the attachment placeholder.
CHARACTERS = "本⋯▤"
SOURCES = {
    "Regular": "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "Bold": "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
}
SC_FACE = "Noto Sans CJK SC"


def sc_face(path):
    """The Simplified Chinese face of the collection."""
    for number in range(32):
        try:
            font = TTFont(path, fontNumber=number)
        except Exception:
            break
        if font["name"].getDebugName(1) == SC_FACE:
            return font
    sys.exit(f"{SC_FACE} not found in {path}")


def rename(font, style):
    name = font["name"]
    copyright_line = name.getDebugName(0) or ""
    licence = name.getDebugName(13) or "SIL Open Font License, Version 1.1"
    licence_url = name.getDebugName(14) or "https://openfontlicense.org"
    name.names = []
    full = f"{FAMILY} {style}"
    postscript = f"{FAMILY.replace(' ', '')}-{style}"
    for name_id, text in ((0, copyright_line + " Subset of Noto Sans CJK SC."), (1, FAMILY), (2, style),
                          (3, postscript), (4, full), (5, "Version 1.0"), (6, postscript),
                          (13, licence), (14, licence_url)):
        name.setName(text, name_id, 3, 1, 0x409)
    cff = font["CFF "].cff
    cff.fontNames = [postscript]
    top = cff.topDictIndex[0]
    for key in ("FullName", "FamilyName", "Notice", "Copyright"):
        if hasattr(top, key):
            setattr(top, key, {"FullName": full, "FamilyName": FAMILY}.get(key, copyright_line))


def make(style, source, out_dir):
    font = sc_face(source)
    options = subset.Options()
    options.layout_features = []        # no substitutions: each character stands alone
    options.name_IDs = ["*"]
    options.notdef_outline = True
    options.desubroutinize = True
    options.drop_tables += ["VORG", "vhea", "vmtx", "BASE", "GSUB", "GPOS", "GDEF"]
    sub = subset.Subsetter(options)
    sub.populate(unicodes=[ord(c) for c in CHARACTERS])
    sub.subset(font)
    rename(font, style)
    path = os.path.join(out_dir, f"VEKNativeSymbols-{style}.otf")
    font.save(path)
    print(f"{path}: {os.path.getsize(path)} bytes, {len(font.getGlyphOrder())} glyphs")


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                  "..", "assets", "fonts")
    for style, source in SOURCES.items():
        make(style, source, out_dir)


if __name__ == "__main__":
    main()
