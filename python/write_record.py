"""Writes the RECORD of an installed msgdecode distribution.

    python3 write_record.py SITE DIST_INFO PACKAGE

lists every file under SITE/PACKAGE and SITE/DIST_INFO (compiled
__pycache__ files left out) in SITE/DIST_INFO/RECORD, one line each:
the path relative to SITE, sha256= and the urlsafe base64 digest without
padding, and the size in bytes; RECORD itself with neither, as the
installed-distribution format has it:

    msgdecode/__init__.py,sha256=5SEmUqU__DD31XqqeavwWa60WXCKd1c_1Do8BkRNVIM,10679
    msgdecode-1.0.0.dist-info/RECORD,,

The install runs it after the files are in place (and stripped), so the
hashes are those of the installed bytes.
"""

import base64
import csv
import hashlib
import pathlib
import sys


def record_line(site, path):
    data = path.read_bytes()
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest())
    return [path.relative_to(site).as_posix(),
            "sha256=" + digest.rstrip(b"=").decode("ascii"), str(len(data))]


def main(site, dist_info, package):
    site = pathlib.Path(site)
    record = site / dist_info / "RECORD"
    files = sorted(path for top in (package, dist_info)
                   for path in (site / top).rglob("*")
                   if path.is_file() and path != record
                   and "__pycache__" not in path.relative_to(site).parts)
    with open(record, "w", newline="", encoding="utf-8") as out:
        writer = csv.writer(out, lineterminator="\n")
        writer.writerows(record_line(site, path) for path in files)
        writer.writerow([record.relative_to(site).as_posix(), "", ""])


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: write_record.py SITE DIST_INFO PACKAGE")
    main(*sys.argv[1:])
