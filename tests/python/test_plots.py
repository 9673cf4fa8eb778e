"""The plots and python3 -m msgdecode plot|summary: each PNG written, of the
promised size, with a drawing on it."""

import os
import subprocess
import sys

import matplotlib
import matplotlib.image
import numpy as np
import pytest

import msgdecode
from conftest import EXAMPLE, EXAMPLE_TABLE


def drawn_fraction(png):
    """The share of the picture's pixels that are not white."""
    pixels = matplotlib.image.imread(png)[:, :, :3]
    return float(np.mean(np.any(pixels < 0.98, axis=2)))


def check_png(png):
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert matplotlib.image.imread(png).shape[:2] == (800, 1200)
    assert drawn_fraction(png) > 0.02


@pytest.mark.parametrize("arguments", [
    ["plot", str(EXAMPLE)],
    ["plot", str(EXAMPLE_TABLE), "--values", "1,3,5"],
    ["plot", str(EXAMPLE), "--identifier", "123456", "--identifier", "31"],
    ["summary", str(EXAMPLE)],
    ["summary", "{stops}"],
    ["summary", "{standard}"],  # thousands of hours: a time axis
])
def test_command_writes_the_picture(listings, tmp_path, arguments):
    arguments = [argument.format(stops=listings["stops"],
                                 standard=listings["standard"])
                 for argument in arguments]
    png = tmp_path / "out.png"
    result = subprocess.run(
        [sys.executable, "-m", "msgdecode", *arguments, "-o", str(png)],
        capture_output=True, text=True, check=False,
        env={**os.environ, "MPLBACKEND": "", "DISPLAY": ""})
    assert result.returncode == 0, result.stderr
    check_png(png)


@pytest.mark.parametrize("arguments,status", [
    (["plot", "missing.txt", "-o", "x.png"], 1),
    (["plot", str(EXAMPLE)], 2),
    (["plot", str(EXAMPLE), "-o", "x.png", "--values", "17"], 2),
    (["summary"], 2),
])
def test_command_refuses_bad_use(tmp_path, arguments, status):
    result = subprocess.run([sys.executable, "-m", "msgdecode", *arguments],
                            capture_output=True, text=True, cwd=tmp_path,
                            check=False)
    assert result.returncode == status
    assert result.stderr
    assert not (tmp_path / "x.png").exists()


@pytest.mark.parametrize("name,start", [
    ("picture", b"\x89PNG"),       # matplotlib would add ".png"
    ("picture.data", b"\x89PNG"),  # an extension it does not write
    ("picture.svg", b"<?xml"),
])
def test_command_writes_exactly_the_name_given(tmp_path, name, start):
    result = subprocess.run(
        [sys.executable, "-m", "msgdecode", "plot", str(EXAMPLE), "-o", name],
        capture_output=True, text=True, cwd=tmp_path, check=False)
    assert result.returncode == 0, result.stderr
    assert os.listdir(tmp_path) == [name]
    assert (tmp_path / name).read_bytes().startswith(start)


@pytest.mark.parametrize("command", ["plot", "summary"])
def test_command_reports_a_picture_it_cannot_write(command):
    if not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full here")
    existed = os.path.lexists("/dev/full.png")
    result = subprocess.run(
        [sys.executable, "-m", "msgdecode", command, str(EXAMPLE), "-o",
         "/dev/full"], capture_output=True, text=True, check=False)
    made = not existed and os.path.lexists("/dev/full.png")
    if made:
        os.remove("/dev/full.png")
    assert not made
    assert result.returncode == 1
    assert "/dev/full" in result.stderr
    assert "No space left on device" in result.stderr
    assert "Traceback" not in result.stderr


def test_plot_draws_one_line_per_identifier_and_value(tmp_path):
    frame = msgdecode.read_listing(EXAMPLE)
    ax = msgdecode.plot(frame, identifiers=[123456, 31], values=[1, 2])
    assert len(ax.lines) == 4
    assert "listing.txt" in ax.get_title()
    assert ax.get_xlabel() and ax.get_ylabel()
    assert ax.get_legend() is not None
    ax.figure.savefig(tmp_path / "p.png")
    check_png(tmp_path / "p.png")


def test_plot_shows_the_ten_most_frequent_identifiers(listings):
    frame = msgdecode.read_listing(listings["standard"])
    assert frame["header_identifier"].nunique() > 10
    ax = msgdecode.plot(frame)
    shown = {int(line.get_label().split()[1]) for line in ax.lines}
    counts = frame["header_identifier"][frame["time"].notna()].value_counts()
    assert len(shown) == 10
    assert min(counts[list(shown)]) >= counts.iloc[10]


def test_plot_into_given_axes():
    import matplotlib.pyplot as plt

    figure, axes = plt.subplots(1, 2)
    frame = msgdecode.read_listing(EXAMPLE)
    assert msgdecode.plot(frame, ax=axes[1]) is axes[1]
    with pytest.raises(ValueError):
        msgdecode.plot(frame, values=[0])
