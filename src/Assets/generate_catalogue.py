#!/usr/bin/env python3
"""Generates the catalogue's C++ members from the bundle's data files.

    generate_catalogue.py colors --input Colors.json --output DIR [--namespace vx]

Writes into DIR/Assets only when a file's content changes, so an unchanged catalogue
rebuilds nothing. Any fault in the data stops the build with a message that names the
file and the entry.
"""

import argparse
import json
import os
import re
import sys


class CatalogueError(Exception):
    pass


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path, encoding="utf-8") as existing:
            if existing.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write(text)


def read_json(path):
    try:
        with open(path, encoding="utf-8") as source:
            return json.load(source, object_pairs_hook=reject_duplicate_names(path))
    except json.JSONDecodeError as error:
        raise CatalogueError(f"{path}: malformed JSON at line {error.lineno}, column {error.colno}: {error.msg}")


def reject_duplicate_names(path):
    def pairs(items):
        seen = {}
        for name, value in items:
            if name in seen:
                raise CatalogueError(f"{path}: the name {json.dumps(name)} stands twice in one object")
            seen[name] = value
        return seen

    return pairs


def lower_first(name):
    return name[:1].lower() + name[1:]


HEX_COLOR = re.compile(r"#[0-9A-Fa-f]{6}([0-9A-Fa-f]{2})?")
ASSET_NAME = re.compile(r"[A-Z][A-Za-z0-9]*")


def generate_colors(args):
    document = read_json(args.input)
    if not isinstance(document, dict) or document.get("formatVersion") != 1:
        raise CatalogueError(f'{args.input}: not a colour file of "formatVersion" 1')
    colors = document.get("colors")
    if not isinstance(colors, dict):
        raise CatalogueError(f'{args.input}: "colors" is not an object')
    names = list(colors)
    for name in names:
        entry = colors[name]
        if not ASSET_NAME.fullmatch(name):
            raise CatalogueError(f"{args.input}: colour {json.dumps(name)}: a name is a capital and letters or digits")
        if not isinstance(entry, dict) or set(entry) != {"light", "dark"}:
            raise CatalogueError(f'{args.input}: colour {json.dumps(name)}: needs exactly "light" and "dark"')
        for appearance in ("light", "dark"):
            value = entry[appearance]
            if not isinstance(value, str) or not HEX_COLOR.fullmatch(value):
                raise CatalogueError(
                    f"{args.input}: colour {json.dumps(name)}: {appearance} value {json.dumps(value)} "
                    "is not #RRGGBB or #RRGGBBAA")

    ns = args.namespace
    members = [(lower_first(name), name) for name in names]
    header = ["// Generated from Colors.json by generate_catalogue.py: edit that file, not this one.",
              "#pragma once", "", "#include <span>", "", '#include "Assets/ColorAsset.hpp"', "",
              f"namespace {ns}::Colors {{", ""]
    header += [f"ColorAsset& {member}();" for member, _ in members]
    header += ["", "// Every constant's accessor, in catalogue order.",
               "std::span<ColorAsset& (*const)()> all();", "", f"}}  // namespace {ns}::Colors", ""]

    properties = ["// Generated from Colors.json by generate_catalogue.py: the SwiftUI colour properties of Color.",
                  "// Each returns its constant's color() and shares its cache."]
    properties += [f"static Color {member}();" for member, _ in members]
    properties.append("")

    source = ["// Generated from Colors.json by generate_catalogue.py.", '#include "Assets/Colors.hpp"', "",
              "#include <array>", "", '#include "Assets/Color.hpp"', "", f"namespace {ns} {{", "",
              "namespace Colors {", ""]
    # Each constant is a function-local static: made at its first use, once, whatever the threads.
    for member, name in members:
        source.append(f"ColorAsset& {member}() {{")
        source.append(f'    static ColorAsset asset = ColorCatalogue::make("{name}");')
        source.append("    return asset;")
        source.append("}")
        source.append("")
    source.append("std::span<ColorAsset& (*const)()> all() {")
    source.append(f"    static constexpr std::array<ColorAsset& (*)(), {len(members)}> accessors{{")
    source += [f"        &{member}," for member, _ in members]
    source.append("    };")
    source.append("    return accessors;")
    source.append("}")
    source += ["", "}  // namespace Colors", ""]
    source += [f"Color Color::{member}() {{ return Colors::{member}().color(); }}" for member, _ in members]
    source += ["", f"}}  // namespace {ns}", ""]

    out = os.path.join(args.output, "Assets")
    write_if_changed(os.path.join(out, "Colors.hpp"), "\n".join(header))
    write_if_changed(os.path.join(out, "ColorProperties.inc"), "\n".join(properties))
    write_if_changed(os.path.join(out, "Colors.cpp"), "\n".join(source))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    colors = commands.add_parser("colors")
    colors.add_argument("--input", required=True)
    colors.add_argument("--output", required=True)
    colors.add_argument("--namespace", default="vx")
    args = parser.parse_args()
    try:
        {"colors": generate_colors}[args.command](args)
    except CatalogueError as error:
        print(f"generate_catalogue: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
