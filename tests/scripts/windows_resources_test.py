"""linkweft.exe's resources and header as mingw's windres and objdump read them:
the icon in every size of the committed .ico, the version information, the
manifest, the windowed subsystem and no link time in the header.

windows_resources_test.py LINKWEFT_EXE ICO VERSION"""
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

EXE, ICO, VERSION = sys.argv[1:4]
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


def run(*command):
    return subprocess.run(command, check=True, capture_output=True).stdout


def resource_id(data, offset):
    """A type or name of a .res header: an ordinal, or a UTF-16 string."""
    if struct.unpack_from("<H", data, offset)[0] == 0xFFFF:
        return struct.unpack_from("<H", data, offset + 2)[0], offset + 4
    end = offset
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[offset:end].decode("utf-16-le"), end + 2


def resources(exe):
    """{(type, name): bytes} from the executable, through windres' .res form."""
    with tempfile.NamedTemporaryFile(suffix=".res") as res:
        run("x86_64-w64-mingw32-windres", "-i", exe, "-O", "res", "-o", res.name)
        with open(res.name, "rb") as file:
            data = file.read()
    found = {}
    offset = 0
    while offset < len(data):
        size, header = struct.unpack_from("<II", data, offset)
        kind, after = resource_id(data, offset + 8)
        name, _ = resource_id(data, after)
        if size:
            found[(kind, name)] = data[offset + header:offset + header + size]
        offset = (offset + header + size + 3) & ~3
    return found


def ico_images(path):
    """(width, height, bytes) of each image of an .ico file; 0 stands for 256."""
    with open(path, "rb") as file:
        data = file.read()
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    assert kind == 1, "not an icon file"
    images = []
    for i in range(count):
        width, height, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append((width or 256, height or 256, data[offset:offset + size]))
    return images


class WindowsResources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.found = resources(EXE)
        cls.rc = run("x86_64-w64-mingw32-windres", "-i", EXE, "-O", "rc").decode("utf-8", "replace")
        cls.header = run("x86_64-w64-mingw32-objdump", "-p", EXE).decode()

    def test_icon_holds_every_size_of_the_committed_ico(self):
        groups = [data for (kind, _), data in self.found.items() if kind == RT_GROUP_ICON]
        self.assertEqual(len(groups), 1)
        _, kind, count = struct.unpack_from("<HHH", groups[0], 0)
        self.assertEqual(kind, 1)
        icons = {}
        for i in range(count):
            width, height, _, _, _, _, _, icon_id = struct.unpack_from("<BBBBHHIH", groups[0], 6 + 14 * i)
            icons[(width or 256, height or 256)] = self.found[(RT_ICON, icon_id)]
        self.assertEqual(sorted(w for w, _ in icons), [16, 24, 32, 48, 64, 256])
        for width, height, image in ico_images(ICO):
            self.assertEqual(icons[(width, height)], image, f"{width}x{height} differs from {ICO}")

    def test_version_information(self):
        self.assertIn((RT_VERSION, 1), self.found)
        major, minor, patch = VERSION.split(".")
        for line in [
            f"FILEVERSION {major}, {minor}, {patch}, 0",
            f"PRODUCTVERSION {major}, {minor}, {patch}, 0",
            'VALUE "ProductName", "LinkWeft"',
            'VALUE "FileDescription", "LinkWeft network-quality tool for players"',
            f'VALUE "FileVersion", "{VERSION}"',
            f'VALUE "ProductVersion", "{VERSION}"',
            'VALUE "OriginalFilename", "linkweft.exe"',
            'VALUE "CompanyName", "OSPRELL"',
            # "©" as windres writes it back
            'VALUE "LegalCopyright", L"\\251 2026 OSPRELL"',
            'VALUE "Translation", 0x409, 1200',
        ]:
            self.assertTrue(line in self.rc, f"no line {line!r} in the version information")

    def test_manifest(self):
        manifest = ElementTree.fromstring(self.found[(RT_MANIFEST, 1)])
        ns = {
            "v1": "urn:schemas-microsoft-com:asm.v1",
            "v3": "urn:schemas-microsoft-com:asm.v3",
            "c": "urn:schemas-microsoft-com:compatibility.v1",
            "s16": "http://schemas.microsoft.com/SMI/2016/WindowsSettings",
            "s19": "http://schemas.microsoft.com/SMI/2019/WindowsSettings",
        }
        level = manifest.find("v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel", ns)
        self.assertEqual((level.get("level"), level.get("uiAccess")), ("asInvoker", "false"))
        settings = manifest.find("v3:application/v3:windowsSettings", ns)
        self.assertEqual(settings.find("s19:activeCodePage", ns).text, "UTF-8")
        self.assertEqual(settings.find("s16:longPathAware", ns).text, "true")
        systems = [os.get("Id") for os in manifest.findall("c:compatibility/c:application/c:supportedOS", ns)]
        self.assertIn(WINDOWS_10_AND_11, systems)
        identity = manifest.find("v1:assemblyIdentity", ns)
        self.assertEqual(identity.get("version"), VERSION + ".0")

    def test_header(self):
        self.assertRegex(self.header, r"Subsystem\s+00000002\s+\(Windows GUI\)")
        # No link time: the same commit links to the same bytes.
        self.assertRegex(self.header, r"Time/Date\s+Thu Jan  1 00:00:00 1970")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
