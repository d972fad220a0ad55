#!/usr/bin/env python3
"""Rewrites a zip archive so that its bytes depend on its contents alone.

    normalise_zip.py ARCHIVE EPOCH

Every entry keeps its name, its order and its data; it gets the time EPOCH
(seconds since 1970, as UTC), fixed permissions (folders and .exe/.dll files
rwxr-xr-x, other files rw-r--r--), no extra fields (the archiver's own carry
the staging files' change and access times) and the same compression. CPack
runs it on the Windows distribution archive after packing it.
"""
import io
import os
import sys
import time
import zipfile


def main():
    path, epoch = sys.argv[1], int(sys.argv[2])
    stamp = time.gmtime(max(epoch, 315532800))[:6]  # the zip format starts in 1980
    with zipfile.ZipFile(path) as src:
        entries = [(info.filename, info.is_dir(), src.read(info) if not info.is_dir() else b"")
                   for info in src.infolist()]
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as dst:
        for name, is_dir, data in entries:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # Unix permissions in the external attributes
            if is_dir:
                info.external_attr = (0o40755 << 16) | 0x10
                info.compress_type = zipfile.ZIP_STORED
            else:
                executable = name.lower().endswith((".exe", ".dll"))
                info.external_attr = (0o100755 if executable else 0o100644) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
            dst.writestr(info, data, compresslevel=9)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(out.getvalue())
    os.replace(tmp, path)


if __name__ == "__main__":
    main()
