#!/usr/bin/env python3
"""pe-check.py VST3_DLL AAX_DLL: what Windows and its hosts read from the two plug-in modules
without loading them: 64-bit DLL, entry points, imported DLLs, version resource and manifest.
pe-check.py --setup SETUP_EXE [ICON.ico]: the setup program's 64-bit image, version resource and
manifest, and every picture of the icon file among its icons."""

import struct
import sys

# DLLs every Windows installation carries in its system folder.
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
    "oleaut32.dll", "comdlg32.dll", "winspool.drv", "version.dll", "winmm.dll", "imm32.dll",
    "shlwapi.dll", "ws2_32.dll", "wininet.dll", "opengl32.dll", "comctl32.dll", "msvcrt.dll",
    "dwmapi.dll", "crypt32.dll", "rpcrt4.dll", "setupapi.dll", "dxgi.dll", "d2d1.dll",
    "dwrite.dll", "iphlpapi.dll", "uxtheme.dll", "netapi32.dll", "userenv.dll", "bcrypt.dll",
    "wsock32.dll",
}
RT_VERSION, RT_MANIFEST = 16, 24
VST3_EXPORTS = {"GetPluginFactory", "InitDll", "ExitDll"}
AAX_EXPORTS = {"ACFCanUnloadNow", "ACFGetClassFactory", "ACFGetSDKVersion", "ACFRegisterComponent",
               "ACFRegisterPlugin", "ACFShutdown", "ACFStartup"}
VERSION_STRINGS = {"CompanyName": "Ondrel Audio", "FileDescription": "Quillon", "ProductName": "Quillon",
                   "FileVersion": "0.4.2", "ProductVersion": "0.4.2"}


class PeFile:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:2] != b"MZ":
            raise ValueError("no MZ header")
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        self.machine, nsections, _, _, _, opt_size, self.characteristics = struct.unpack_from("<HHIIIHH", d, pe + 4)
        opt = pe + 24
        self.magic = struct.unpack_from("<H", d, opt)[0]
        ndirs = struct.unpack_from("<I", d, opt + 108)[0]
        self.dirs = [struct.unpack_from("<II", d, opt + 112 + 8 * i) for i in range(ndirs)]
        self.sections = []
        for i in range(nsections):
            s = opt + opt_size + 40 * i
            vsize, vaddr, rawsize, rawptr = struct.unpack_from("<IIII", d, s + 8)
            self.sections.append((vaddr, max(vsize, rawsize), rawptr))

    def offset(self, rva):
        for vaddr, size, rawptr in self.sections:
            if vaddr <= rva < vaddr + size:
                return rva - vaddr + rawptr
        raise ValueError("RVA %#x outside every section" % rva)

    def cstring(self, rva):
        o = self.offset(rva)
        return self.data[o:self.data.index(b"\0", o)].decode("ascii")

    def exports(self):
        rva, size = self.dirs[0]
        if size == 0:
            return []
        o = self.offset(rva)
        count, names = struct.unpack_from("<I", self.data, o + 24)[0], struct.unpack_from("<I", self.data, o + 32)[0]
        return [self.cstring(struct.unpack_from("<I", self.data, self.offset(names) + 4 * i)[0]) for i in range(count)]

    def imports(self):
        rva, size = self.dirs[1]
        result, o = [], self.offset(rva)
        while True:
            name_rva = struct.unpack_from("<I", self.data, o + 12)[0]
            if name_rva == 0:
                return result
            result.append(self.cstring(name_rva))
            o += 20

    def resources(self):
        """{(type, id): [bytes, ...]} for numbered types and ids."""
        rva, size = self.dirs[2]
        found = {}
        if size == 0:
            return found
        base = self.offset(rva)

        def walk(at, path):
            named, ids = struct.unpack_from("<HH", self.data, base + at + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, base + at + 16 + 8 * i)
                key = path + [None if name & 0x80000000 else name]
                if target & 0x80000000:
                    walk(target & 0x7FFFFFFF, key)
                else:
                    data_rva, data_size = struct.unpack_from("<II", self.data, base + target)
                    o = self.offset(data_rva)
                    found.setdefault((key[0], key[1]), []).append(self.data[o:o + data_size])

        walk(0, [])
        return found


def version_info(blob):
    """(fixed file version tuple, {string name: value}) from a VS_VERSIONINFO block."""
    strings, fixed = {}, None

    def block(at):
        nonlocal fixed
        length, value_length, kind = struct.unpack_from("<HHH", blob, at)
        end, o = at + length, at + 6
        key_end = o
        while blob[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = blob[o:key_end].decode("utf-16-le")
        o = (key_end + 2 + 3) & ~3
        if value_length:
            if key == "VS_VERSION_INFO":
                sig, _, ms, ls = struct.unpack_from("<IIII", blob, o)
                assert sig == 0xFEEF04BD
                fixed = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
            elif kind == 1:
                strings[key] = blob[o:o + 2 * value_length].decode("utf-16-le").rstrip("\0")
            o += value_length * (2 if kind == 1 else 1)
        o = (o + 3) & ~3
        while o < end:
            o = (block(o) + 3) & ~3
        return end

    block(0)
    return fixed, strings


def check_version(resources, fixed_expected, strings_expected, failures):
    versions = [b for key, blobs in resources.items() if key[0] == RT_VERSION for b in blobs]
    if len(versions) != 1:
        failures.append("expected one version resource, found %d" % len(versions))
        return
    fixed, strings = version_info(versions[0])
    print("  version:", fixed, strings)
    if fixed != fixed_expected:
        failures.append("fixed file version %s, expected %s" % (fixed, ".".join(map(str, fixed_expected))))
    for name, value in strings_expected.items():
        if strings.get(name) != value:
            failures.append("version string %s is %r, expected %r" % (name, strings.get(name), value))


def check_manifest(resources, resource_id, level, level_meaning, failures):
    manifests = resources.get((RT_MANIFEST, resource_id), [])
    if len(manifests) != 1:
        failures.append("expected one manifest with resource ID %d, found %d" % (resource_id, len(manifests)))
        return
    text = " ".join(manifests[0].decode("utf-8").split())
    print("  manifest:", text[:400], "...")
    if 'level="%s"' % level not in text:
        failures.append("manifest does not ask for %s" % level_meaning)
    if 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' not in text:
        failures.append("manifest does not depend on common controls 6")


def check(path, expected_exports):
    failures = []
    pe = PeFile(path)
    print("%s: %d bytes" % (path, len(pe.data)))

    if pe.machine != 0x8664 or pe.magic != 0x20B:
        failures.append("not a 64-bit x86-64 image (machine %#x, magic %#x)" % (pe.machine, pe.magic))
    if not pe.characteristics & 0x2000:
        failures.append("not a DLL")

    exports = set(pe.exports())
    print("  exports:", ", ".join(sorted(exports)))
    if exports != expected_exports:
        failures.append("exports %s, expected exactly %s" % (sorted(exports), sorted(expected_exports)))

    imports = pe.imports()
    print("  imports:", ", ".join(imports))
    foreign = [name for name in imports if name.lower() not in SYSTEM_DLLS]
    if foreign:
        failures.append("imports DLLs that Windows does not carry: %s" % ", ".join(foreign))

    resources = pe.resources()
    print("  resources:", ", ".join("type %s id %s (%d bytes)" % (t, i, len(b[0])) for (t, i), b in sorted(resources.items(), key=str)))
    check_version(resources, (0, 4, 2, 0), VERSION_STRINGS, failures)
    # A DLL's manifest has resource ID 2.
    check_manifest(resources, 2, "asInvoker", "the invoker's execution level", failures)

    for failure in failures:
        print("  FAILED:", failure)
    return not failures


SETUP_STRINGS = {"CompanyName": "Ondrel Audio", "ProductName": "Quillon", "ProductVersion": "1.0.0",
                 "FileVersion": "1.0.0.0"}


RT_ICON = 3


def check_icon(resources, ico_path, failures):
    with open(ico_path, "rb") as f:
        ico = f.read()
    count = struct.unpack_from("<HHH", ico, 0)[2]
    carried = [b for key, blobs in resources.items() if key[0] == RT_ICON for b in blobs]
    for i in range(count):
        width, height, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
        label = "%dx%d" % (width or 256, height or 256)
        if ico[offset:offset + size] not in carried:
            failures.append("the %s picture of %s is not among the icons" % (label, ico_path))
    print("  icons: %d carried, %d in %s" % (len(carried), count, ico_path))


def check_setup(path, ico_path=None):
    failures = []
    pe = PeFile(path)
    print("%s: %d bytes" % (path, len(pe.data)))
    if pe.machine != 0x8664 or pe.magic != 0x20B:
        failures.append("not a 64-bit x86-64 image (machine %#x, magic %#x)" % (pe.machine, pe.magic))
    if pe.characteristics & 0x2000:
        failures.append("a DLL, not a program")

    resources = pe.resources()
    check_version(resources, (1, 0, 0, 0), SETUP_STRINGS, failures)
    # A program's manifest has resource ID 1.
    check_manifest(resources, 1, "requireAdministrator", "administrator rights", failures)
    if ico_path:
        check_icon(resources, ico_path, failures)

    for failure in failures:
        print("  FAILED:", failure)
    return not failures


if __name__ == "__main__":
    if len(sys.argv) in (3, 4) and sys.argv[1] == "--setup":
        sys.exit(0 if check_setup(*sys.argv[2:]) else 1)
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    ok = check(sys.argv[1], VST3_EXPORTS)
    ok = check(sys.argv[2], AAX_EXPORTS) and ok
    sys.exit(0 if ok else 1)
