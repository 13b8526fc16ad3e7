#!/usr/bin/env python3
"""Generates the catalogue's C++ members from the bundle's data files.

    generate_catalogue.py colors --input Colors.json --output DIR [--namespace vx]
    generate_catalogue.py images --input FOLDER --output DIR [--namespace vx]
    generate_catalogue.py strings --input FOLDER --output DIR --header Assets/Strings [--namespace vx]
                                  [--table en.lproj/Localizable.json]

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


# What an image may hold: shapes and paths that Qt's SVG Tiny 1.2 support draws, nothing that needs fonts or
# reaches outside the file.
SVG_FORBIDDEN = {"text", "tspan", "textArea", "image", "script", "foreignObject", "use", "style", "font", "animation"}
SVG_NAMESPACE = "{http://www.w3.org/2000/svg}"
# The attributes a drawing paints with ("color" only names what currentColor is).
SVG_PAINT_ATTRIBUTES = {"fill", "stroke", "stop-color", "solid-color", "viewport-fill"}
DARK_INK_COLOUR = re.compile(r"#[0-9A-Fa-f]{6}")


def check_svg(path):
    import xml.etree.ElementTree as ElementTree
    try:
        root = ElementTree.parse(path).getroot()
    except ElementTree.ParseError as error:
        raise CatalogueError(f"{path}: not well-formed XML: {error}")
    if root.tag != SVG_NAMESPACE + "svg" or not root.get("viewBox"):
        raise CatalogueError(f"{path}: the root must be an SVG <svg> element with a viewBox")
    # A template's only paint is currentColor; artwork may paint with it too (its ink in the text colour) and
    # names its colours in the dark appearance in data-dark-inks, each a colour it paints with.
    paints = {value.strip() for element in root.iter() for name, value in element.attrib.items()
              if name in SVG_PAINT_ATTRIBUTES} - {"none", "inherit"}
    colours = {paint.upper() for paint in paints if DARK_INK_COLOUR.fullmatch(paint)}
    for pair in root.get("data-dark-inks", "").split():
        light, _, dark = pair.partition("=")
        if not DARK_INK_COLOUR.fullmatch(light) or not DARK_INK_COLOUR.fullmatch(dark):
            raise CatalogueError(f"{path}: data-dark-inks: {json.dumps(pair)} is not #RRGGBB=#RRGGBB")
        if light.upper() not in colours:
            raise CatalogueError(f"{path}: data-dark-inks: {light} is not a colour the drawing paints with")
    for element in root.iter():
        tag = element.tag.replace(SVG_NAMESPACE, "")
        if tag in SVG_FORBIDDEN:
            raise CatalogueError(f"{path}: <{tag}> is not allowed: shapes and paths only")
        for attribute, value in element.attrib.items():
            if attribute.endswith("href") and not value.startswith("#"):
                raise CatalogueError(f"{path}: {attribute}={json.dumps(value)} reaches outside the file")
            if "url(" in value and "url(#" not in value.replace(" ", ""):
                raise CatalogueError(f"{path}: {json.dumps(value)} reaches outside the file")


def generate_images(args):
    names = sorted(name[:-len(".svg")] for name in os.listdir(args.input) if name.endswith(".svg"))
    for file_name in sorted(os.listdir(args.input)):
        if not file_name.endswith(".svg") or not ASSET_NAME.fullmatch(file_name[:-len(".svg")]):
            raise CatalogueError(f"{os.path.join(args.input, file_name)}: an image is <Name>.svg, the name a capital "
                                 "and letters or digits")
        check_svg(os.path.join(args.input, file_name))
    members = []
    for name in names:
        member = lower_first(name)
        members.append((member + "_" if member in CPP_KEYWORDS else member, name))
    ns = args.namespace
    header = ["// Generated from the bundle's Images folder by generate_catalogue.py: edit that, not this.",
              "#pragma once", "", "#include <array>", "", '#include "Assets/ImageAsset.hpp"', "",
              f"namespace {ns}::Images {{", ""]
    header += [f'inline constexpr ImageAsset {member}{{"{name}"}};' for member, name in members]
    header += ["", "// Every constant, in name order.",
               f"inline constexpr std::array<ImageAsset, {len(members)}> all{{{{"]
    header += [f"    {member}," for member, _ in members]
    header += ["}};", "", f"}}  // namespace {ns}::Images", ""]
    write_if_changed(os.path.join(args.output, "Assets", "Images.hpp"), "\n".join(header))


CPP_KEYWORDS = set("""
alignas alignof and and_eq asm atomic_cancel atomic_commit atomic_noexcept auto bitand bitor bool break case
catch char char8_t char16_t char32_t class compl concept const consteval constexpr constinit const_cast continue
co_await co_return co_yield decltype default delete do double dynamic_cast else enum explicit export extern false
float for friend goto if inline int long mutable namespace new noexcept not not_eq nullptr operator or or_eq
private protected public reflexpr register reinterpret_cast requires return short signed sizeof static
static_assert static_cast struct switch synchronized template this thread_local throw true try typedef typeid
typename union unsigned using virtual void volatile wchar_t while xor xor_eq
""".split())

# Names the hand-written part of the root namespace already uses.
ROOT_RESERVED = {"format"}

INNER_COMPONENT = re.compile(r"[a-z][A-Za-z0-9]*")
LAST_COMPONENT = re.compile(r"[A-Za-z0-9_]+")
PLACEHOLDER = re.compile(r"%(?:(%)|(@)|([1-9])\$@)")


def member_name(component):
    """The member name of a key's last component."""
    words = [word for word in component.split("_") if word]
    if not words:
        return ""
    first = words[0]
    run = 0
    while run < len(first) and first[run].isupper():
        run += 1
    if run >= 2:
        keep_last = run < len(first) and first[run].islower()
        lowered = run - 1 if keep_last else run
        first = first[:lowered].lower() + first[lowered:]
    else:
        first = first[:1].lower() + first[1:]
    name = first + "".join(word[:1].upper() + word[1:] for word in words[1:])
    return name + "_" if name in CPP_KEYWORDS else name


def count_placeholders(text, where):
    """The number of arguments the text takes; fails on anything but %@, %1$@-%9$@ and %%."""
    plain = 0
    positions = set()
    index = 0
    while True:
        index = text.find("%", index)
        if index < 0:
            break
        match = PLACEHOLDER.match(text, index)
        if not match:
            raise CatalogueError(f"{where}: {json.dumps(text[index:index + 4])}: a % other than %@, %1$@ to %9$@ "
                                 "and %%")
        if match.group(2):
            plain += 1
        elif match.group(3):
            positions.add(int(match.group(3)))
        index = match.end()
    if plain and positions:
        raise CatalogueError(f"{where}: plain and positional placeholders together")
    if positions and positions != set(range(1, max(positions) + 1)):
        raise CatalogueError(f"{where}: the positions {sorted(positions)} leave a gap")
    return plain or max(positions, default=0)


def cpp_literal(text):
    """A C++ string literal with exactly the text's UTF-8 bytes: octal escapes of three digits never run on
    into a following digit, as a hex escape would."""
    out = ['"']
    for byte in text.encode("utf-8"):
        char = chr(byte)
        if char == '"':
            out.append('\\"')
        elif char == "\\":
            out.append("\\\\")
        elif char == "\n":
            out.append("\\n")
        elif byte < 0x20 or byte >= 0x7F:
            out.append("\\%03o" % byte)
        else:
            out.append(char)
    out.append('"')
    return "".join(out)


class Namespace:
    def __init__(self, name):
        self.name = name
        self.members = {}     # member name -> entry
        self.children = {}    # namespace name -> Namespace

    def ordered_members(self):
        return sorted(self.members.values(), key=lambda entry: entry["component"].lower())

    def ordered_children(self):
        return [self.children[name] for name in sorted(self.children, key=str.lower)]


def read_entries(folder):
    """Every entry of the data files in `folder`, checked one by one."""
    entries = []
    seen = {}
    files = sorted(name for name in os.listdir(folder) if name.endswith(".json")) if os.path.isdir(folder) else []
    for file_name in files:
        path = os.path.join(folder, file_name)
        group = file_name[:-len(".json")]
        document = read_json(path)
        if not isinstance(document, list):
            raise CatalogueError(f"{path}: not a JSON array of entries")
        for index, entry in enumerate(document):
            where = f"{path}: entry {index}"
            if not isinstance(entry, dict) or set(entry) != {"key", "arguments", "english"}:
                raise CatalogueError(f'{where}: needs exactly "key", "arguments" and "english"')
            key, arguments, english = entry["key"], entry["arguments"], entry["english"]
            if not isinstance(key, str):
                raise CatalogueError(f"{where}: the key is not a text")
            where = f"{path}: entry {index} ({json.dumps(key)})"
            components = key.split(".")
            if not all(INNER_COMPONENT.fullmatch(part) for part in components[:-1]) or \
                    not LAST_COMPONENT.fullmatch(components[-1]) or not member_name(components[-1])[:1].isalpha():
                raise CatalogueError(f"{where}: not a key: dotted components that begin with a lower-case letter "
                                     "and hold letters and digits, the last one letters, digits and underscores")
            expected = "Strings" if len(components) == 1 else components[0]
            if group != expected:
                raise CatalogueError(f"{where}: belongs in {expected}.json")
            if key in seen:
                raise CatalogueError(f"{where}: the key stands twice (also in {seen[key]})")
            seen[key] = where
            if not isinstance(english, str) or not english:
                raise CatalogueError(f"{where}: the English text is empty or not a text")
            if isinstance(arguments, bool) or not isinstance(arguments, int):
                raise CatalogueError(f'{where}: "arguments" is not a number')
            count = count_placeholders(english, where)
            if count != arguments:
                raise CatalogueError(f'{where}: the text has placeholders for {count} arguments, "arguments" says '
                                     f"{arguments}")
            entries.append({"key": key, "arguments": arguments, "english": english, "where": where,
                            "components": components, "component": components[-1],
                            "member": member_name(components[-1])})
    return entries


def build_tree(entries):
    root = Namespace("Strings")
    for entry in entries:
        namespace = root
        for component in entry["components"][:-1]:
            name = component[:1].upper() + component[1:]
            namespace = namespace.children.setdefault(name, Namespace(name))
        member = entry["member"]
        if member in namespace.members:
            other = namespace.members[member]
            raise CatalogueError(f"{entry['where']}: its member name {member} is also that of "
                                 f"{json.dumps(other['key'])}")
        if namespace is root and member in ROOT_RESERVED:
            raise CatalogueError(f"{entry['where']}: the member name {member} is taken by Strings::{member}")
        namespace.members[member] = entry
    return root


def declaration(entry):
    if entry["arguments"] == 0:
        return f"const std::string& {entry['member']}()"
    parameters = ", ".join(f"FormatArgument a{number}" for number in range(1, entry["arguments"] + 1))
    return f"std::string {entry['member']}({parameters})"


def definition(entry, ns):
    key, english = cpp_literal(entry["key"]), cpp_literal(entry["english"])
    count = entry["arguments"]
    lines = [declaration(entry) + " {"]
    if count == 0:
        lines.append(f"    static const std::string text = ::{ns}::assets::constantText({key}, {english});")
        lines.append("    return text;")
    elif count <= 3:
        moved = ", ".join(f"std::move(a{number})" for number in range(1, count + 1))
        lines.append(f"    return ::{ns}::Strings::format({moved}, {key}, {english});")
    else:
        moved = ", ".join(f"std::move(a{number})" for number in range(1, count + 1))
        lines.append(f"    FormatArgument arguments[] = {{{moved}}};")
        lines.append(f"    return ::{ns}::Strings::format(std::span<FormatArgument>(arguments), {key}, {english});")
    lines.append("}")
    return lines


def generate_strings(args):
    entries = read_entries(args.input)
    root = build_tree(entries)
    ns = args.namespace
    # ns names the namespace of the shared steps (vx) unless the catalogue lives deeper (vx::fixture).
    shared = args.shared_namespace or ns

    header = ["// Generated from the text catalogue's data files by generate_catalogue.py: edit those, not this.",
              "#pragma once", "", "#include <string>", "", '#include "Assets/LocalizedText.hpp"', "",
              f"namespace {ns} {{", ""]
    source = ["// Generated from the text catalogue's data files by generate_catalogue.py.",
              f'#include "{args.header}.hpp"', "", "#include <span>", "#include <utility>", ""]
    ordered = []

    def walk(namespace, path):
        header.append(f"namespace {namespace.name} {{")
        members = namespace.ordered_members()
        for entry in members:
            header.append(f"{declaration(entry)};")
            ordered.append(entry)
        if members:
            source.append(f"namespace {ns}::{'::'.join(path)} {{")
            source.append("")
            for entry in members:
                source.extend(definition(entry, shared))
                source.append("")
            source.append(f"}}  // namespace {ns}::{'::'.join(path)}")
            source.append("")
        for child in namespace.ordered_children():
            walk(child, path + [child.name])
        header.append(f"}}  // namespace {namespace.name}")

    walk(root, ["Strings"])
    header += ["", f"}}  // namespace {ns}", ""]

    write_if_changed(os.path.join(args.output, args.header + ".hpp"), "\n".join(header))
    write_if_changed(os.path.join(args.output, args.header + ".cpp"), "\n".join(source))
    if args.table:
        table = {entry["key"]: entry["english"] for entry in ordered}
        write_if_changed(args.table, json.dumps(table, ensure_ascii=False, indent=2) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    colors = commands.add_parser("colors")
    colors.add_argument("--input", required=True)
    colors.add_argument("--output", required=True)
    colors.add_argument("--namespace", default="vx")
    images = commands.add_parser("images")
    images.add_argument("--input", required=True)
    images.add_argument("--output", required=True)
    images.add_argument("--namespace", default="vx")
    strings = commands.add_parser("strings")
    strings.add_argument("--input", required=True)
    strings.add_argument("--output", required=True)
    strings.add_argument("--header", required=True)
    strings.add_argument("--namespace", default="vx")
    strings.add_argument("--shared-namespace")
    strings.add_argument("--table")
    args = parser.parse_args()
    try:
        {"colors": generate_colors, "images": generate_images, "strings": generate_strings}[args.command](args)
    except CatalogueError as error:
        print(f"generate_catalogue: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
