#!/usr/bin/env python3
"""Cuts the launcher's Japanese font: the Japanese face of a Noto Sans CJK collection, subset to
the characters of Dear ImGui's Japanese range set (kana, CJK punctuation, half- and full-width
forms and the common kanji block) with pyftsubset (python3-fonttools), written whole to OUT.

    tools/launcher_fonts.py NotoSansCJK-Regular.ttc OUT
"""
import os
import sys
import tempfile

from fontTools import subset
from fontTools.ttLib import TTCollection

# Dear ImGui's Japanese ranges in whole blocks (its kanji list is a subset of U+4E00-U+9FAF).
RANGES = "U+0020-00FF,U+2000-206F,U+3000-30FF,U+31F0-31FF,U+FF00-FFEF,U+FFFD,U+4E00-9FAF"


def japanese_face(collection):
    for font in collection.fonts:
        names = " ".join(str(n) for n in font["name"].names if n.nameID == 1)
        if " JP" in names:
            return font
    return collection.fonts[0]


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: launcher_fonts.py COLLECTION OUT\n")
        return 2
    source, out = argv[1], argv[2]
    folder = os.path.dirname(os.path.abspath(out))
    with tempfile.TemporaryDirectory(dir=folder) as tmp:
        face = os.path.join(tmp, "face.otf")
        japanese_face(TTCollection(source)).save(face)
        part = os.path.join(tmp, "subset.otf")
        subset.main([face, "--unicodes=" + RANGES, "--output-file=" + part, "--layout-features=*",
                     "--no-hinting", "--desubroutinize"])
        os.replace(part, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
