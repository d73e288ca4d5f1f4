#!/usr/bin/python3
"""pack-zip.py FOLDER ARCHIVE EPOCH: zips FOLDER (its name the archive's top
folder) so that the same files always give the same bytes: names in sorted
order, every time set to EPOCH (Unix seconds, read as UTC), modes 755 for
folders and programs and 644 for the rest, no owners and no extra fields."""
import os
import sys
import time
import zipfile


def entry(name, epoch, mode):
    info = zipfile.ZipInfo(name, date_time=time.gmtime(max(epoch, 315532800))[:6])
    info.create_system = 3  # Unix, so that unzip keeps the modes
    info.external_attr = mode << 16
    return info


def main():
    folder, archive, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
    base = os.path.dirname(os.path.abspath(folder))
    paths = []
    for root, dirs, files in os.walk(folder):
        paths.append(root)
        paths.extend(os.path.join(root, name) for name in files)
    names = sorted((os.path.relpath(path, base).replace(os.sep, "/"), path) for path in paths)
    with zipfile.ZipFile(archive, "w") as out:
        for name, path in names:
            if os.path.isdir(path):
                out.writestr(entry(name + "/", epoch, 0o40755), b"")
                continue
            mode = 0o100755 if os.access(path, os.X_OK) else 0o100644
            with open(path, "rb") as source:
                out.writestr(entry(name, epoch, mode), source.read(), zipfile.ZIP_DEFLATED, 9)


if __name__ == "__main__":
    main()
