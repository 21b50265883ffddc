#!/usr/bin/env python3
"""Reads the resources of a Windows program (PE file) and checks what Windows shows of it.

    pe-resources.py PROGRAM.exe [--version X.Y.Z] [--description TEXT] [--icon] [--json]

Prints the version resource (fixed versions and strings), the icon sizes and the manifest's
supported Windows versions and DPI awareness. With --version, --description and --icon it
checks that the program has a version resource of that product and file version (product
name "Brevin for Axure", company "Varnetto", that file description), an application manifest
declaring Windows 10/11 and per-monitor (v2) DPI awareness, and with --icon an application
icon holding the sizes 16 to 256. Exit code 0 when every check holds, 1 otherwise (each
failure on standard error), 2 on wrong usage or a file that is no PE image.
"""

import argparse
import json
import re
import struct
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
WINDOWS_10_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


class PeError(Exception):
    pass


class PeImage:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise PeError("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (112 if magic == 0x20B else 96)
        self.rsrc_rva, self.rsrc_size = struct.unpack_from("<II", data, directories + 2 * 8)
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            vsize, rva, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            self.sections.append((rva, max(vsize, raw_size), raw))

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise PeError(f"address {rva:#x} lies in no section")

    def resources(self):
        """{(type, name): [bytes, ...]} of every resource (names as numbers or strings)."""
        if not self.rsrc_rva:
            return {}
        base = self.offset(self.rsrc_rva)
        found = {}

        def entries(at):
            named, numbered = struct.unpack_from("<HH", self.data, base + at + 12)
            for i in range(named + numbered):
                ident, target = struct.unpack_from("<II", self.data, base + at + 16 + 8 * i)
                if ident & 0x80000000:
                    pos = base + (ident & 0x7FFFFFFF)
                    length = struct.unpack_from("<H", self.data, pos)[0]
                    ident = self.data[pos + 2:pos + 2 + 2 * length].decode("utf-16-le")
                yield ident, target

        for kind, types in entries(0):
            for name, names in entries(types & 0x7FFFFFFF):
                for _lang, leaf in entries(names & 0x7FFFFFFF):
                    rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    at = self.offset(rva)
                    found.setdefault((kind, name), []).append(self.data[at:at + size])
        return found


def version_info(block):
    """The fixed file and product versions and the strings of a VS_VERSIONINFO block."""
    def align(n):
        return (n + 3) & ~3

    def node(at):
        length, value_length, kind = struct.unpack_from("<HHH", block, at)
        end = block.index(b"\0\0", at + 6)
        while (end - (at + 6)) % 2:
            end = block.index(b"\0\0", end + 1)
        key = block[at + 6:end].decode("utf-16-le")
        value_at = align(end + 2)
        return length, value_length, kind, key, value_at

    length, value_length, _kind, key, value_at = node(0)
    if key != "VS_VERSION_INFO":
        raise PeError("the version resource is no VS_VERSION_INFO")
    info = {"strings": {}}
    if value_length >= 52:
        ms, ls, pms, pls = struct.unpack_from("<4I", block, value_at + 8)
        info["fileVersion"] = f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
        info["productVersion"] = f"{pms >> 16}.{pms & 0xFFFF}.{pls >> 16}.{pls & 0xFFFF}"
    at = align(value_at + value_length)
    while at < length:
        child_length, _, _, child_key, child_value = node(at)
        if child_key == "StringFileInfo":
            table_at = child_value
            while table_at < at + child_length:
                table_length, _, _, _, string_at = node(table_at)
                while string_at < table_at + table_length:
                    s_length, s_value_length, _, s_key, s_value = node(string_at)
                    text = block[s_value:s_value + 2 * s_value_length].decode("utf-16-le")
                    info["strings"][s_key] = text.rstrip("\0")
                    string_at = align(string_at + s_length)
                table_at = align(table_at + table_length)
        at = align(at + child_length)
    return info


def icon_sizes(group):
    count = struct.unpack_from("<H", group, 4)[0]
    return sorted({(group[6 + 14 * i] or 256) for i in range(count)})


def describe(resources):
    out = {}
    version = resources.get((RT_VERSION, 1))
    if version:
        out["version"] = version_info(version[0])
    groups = [blocks[0] for (kind, _), blocks in resources.items() if kind == RT_GROUP_ICON]
    out["iconSizes"] = icon_sizes(groups[0]) if groups else []
    manifest = resources.get((RT_MANIFEST, 1))
    if manifest:
        text = manifest[0].decode("utf-8", "replace")
        out["manifest"] = {
            "supportedOS": re.findall(r'supportedOS\s+Id="([^"]+)"', text),
            "dpiAwareness": "".join(re.findall(r"<dpiAwareness[^>]*>([^<]*)<", text)).strip(),
            "executionLevel": "".join(re.findall(r'requestedExecutionLevel\s+level="([^"]+)"',
                                                 text)),
        }
    return out


def check(found, args):
    failures = []
    version = found.get("version")
    if not version:
        failures.append("no version resource")
    else:
        strings = version["strings"]
        want = {"ProductName": "Brevin for Axure", "CompanyName": "Varnetto"}
        if args.description:
            want["FileDescription"] = args.description
        if args.version:
            want["ProductVersion"] = args.version
            want["FileVersion"] = args.version + ".0"
            for key in ("fileVersion", "productVersion"):
                if version.get(key) != args.version + ".0":
                    failures.append(f"the fixed {key} is {version.get(key)}, not {args.version}.0")
        for key, value in want.items():
            if strings.get(key) != value:
                failures.append(f"{key} is {strings.get(key)!r}, not {value!r}")
    manifest = found.get("manifest")
    if not manifest:
        failures.append("no application manifest")
    else:
        if WINDOWS_10_11 not in manifest["supportedOS"]:
            failures.append("the manifest does not declare Windows 10/11")
        if "PerMonitorV2" not in manifest["dpiAwareness"]:
            failures.append("the manifest does not declare PerMonitorV2 DPI awareness")
    if args.icon:
        sizes = found["iconSizes"]
        if not sizes or sizes[0] > 16 or sizes[-1] < 256:
            failures.append(f"the icon holds {sizes}, not 16 to 256 pixels")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--version", help="the product and file version expected (X.Y.Z)")
    parser.add_argument("--description", help="the file description expected")
    parser.add_argument("--icon", action="store_true", help="expect the application icon")
    parser.add_argument("--json", action="store_true", help="print what was found as JSON")
    args = parser.parse_args()
    try:
        with open(args.program, "rb") as f:
            found = describe(PeImage(f.read()).resources())
    except (OSError, PeError, struct.error, ValueError) as e:
        print(f"pe-resources: {args.program}: {e}", file=sys.stderr)
        return 2
    if args.json:
        print(json.dumps(found, indent=1))
    else:
        strings = found.get("version", {}).get("strings", {})
        print(f"{args.program}: {strings.get('ProductName')} {strings.get('ProductVersion')}, "
              f"{strings.get('FileDescription')}, {strings.get('CompanyName')}; icon "
              f"{found['iconSizes'] or 'none'}; manifest {found.get('manifest')}")
    failures = check(found, args) if (args.version or args.description or args.icon) else []
    for failure in failures:
        print(f"pe-resources: {args.program}: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
