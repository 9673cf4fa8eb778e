"""The version the module gives and the distribution metadata an installed
copy carries: `cmake --install --component python` into a prefix of its own,
then Debian's interpreter reading it from there."""

import base64
import csv
import hashlib
import os
import subprocess
import sys

import msgdecode
from conftest import program


def test_the_module_gives_the_project_version():
    assert msgdecode.__version__ == program("MSGDECODE_VERSION")


def test_an_installed_prefix_gives_its_version_and_files(tmp_path):
    version = program("MSGDECODE_VERSION")
    subprocess.run([program("MSGDECODE_CMAKE"), "--install",
                    program("MSGDECODE_BUILD_DIR"), "--prefix", str(tmp_path),
                    "--component", "python"],
                   check=True, capture_output=True)
    site = tmp_path / "lib" / "python3" / "dist-packages"
    env = dict(os.environ, PYTHONPATH=str(site), PYTHONDONTWRITEBYTECODE="1")
    result = subprocess.run([sys.executable, "-c", """
import importlib.metadata, msgdecode
distribution = importlib.metadata.distribution("msgdecode")
print(distribution.version, distribution.metadata["Name"],
      msgdecode.__version__, msgdecode.__file__, sep="\\n")
"""], env=env, capture_output=True, text=True, check=True)
    assert result.stdout.split("\n")[:4] == [
        version, "msgdecode", version,
        str(site / "msgdecode" / "__init__.py")]

    # RECORD lists every installed file with its hash and size, itself
    # without them.
    dist_info = f"msgdecode-{version}.dist-info"
    with open(site / dist_info / "RECORD", newline="") as record:
        rows = list(csv.reader(record))
    installed = sorted(path.relative_to(site).as_posix()
                       for path in site.rglob("*") if path.is_file())
    assert sorted(row[0] for row in rows) == installed
    assert "msgdecode/_version.py" in installed
    for name, digest, size in rows:
        if name == f"{dist_info}/RECORD":
            assert (digest, size) == ("", "")
            continue
        data = (site / name).read_bytes()
        expected = base64.urlsafe_b64encode(
            hashlib.sha256(data).digest()).rstrip(b"=").decode()
        assert (digest, size) == (f"sha256={expected}", str(len(data))), name
