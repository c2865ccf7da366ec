#!/usr/bin/env python3
"""Fails when a file of src/ includes a file of a higher layer.

The layers, lowest first: platform; common; engine, control and database (one layer,
whose folders may include each other); ui; app. Each file names the include, with
its file and line, and both layers.
"""
import pathlib
import re
import sys

LAYERS = {"platform": 0, "common": 1, "engine": 2, "control": 2, "database": 2, "ui": 3, "app": 4}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    top = path.split("/", 1)[0]
    return top, LAYERS.get(top)


def main():
    root = pathlib.Path(__file__).resolve().parent.parent / "src"
    wrong = []
    for source in sorted(root.rglob("*")):
        if source.suffix not in (".h", ".cpp", ".c") or not source.is_file():
            continue
        relative = source.relative_to(root).as_posix()
        name, level = layer_of(relative)
        if level is None:
            wrong.append(f"src/{relative}: folder '{name}' belongs to no layer")
            continue
        lines = source.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            included, included_level = layer_of(match.group(1))
            if included_level is not None and included_level > level:
                wrong.append(f"src/{relative}:{number}: {name} includes {match.group(1)} "
                             f"of the higher layer {included}")
    for line in wrong:
        print(f"check-layers: {line}", file=sys.stderr)
    if wrong:
        print(f"check-layers: a layer may include only its own and lower layers "
              f"(platform < common < engine, control, database < ui < app)", file=sys.stderr)
        return 1
    print("check-layers: every include of src/ looks down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
