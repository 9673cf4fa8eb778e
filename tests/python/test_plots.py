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
from msgdecode import _plot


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
    ["summary", "{standard}"],  # 30 years: a bar per year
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


def write_blocks(path, times):
    """A listing of one block per time (a text "YYYY-MM-DD hh:mm:ss"), all
    decoded but for a year that does not begin with 20 ("1999-...")."""
    words = "%11d" % 8191 + "%13d" % 40 * 3 + "\n"
    with open(path, "w", encoding="ascii") as file:
        for number, time in enumerate(times):
            file.write(f"01463 {number + 1}\n      {time}  1{words}"
                       + (" " * 28 + words) * 3)
    return path


@pytest.mark.parametrize("first,last,expected", [
    ("2020-04-30 12:34:56", "2020-04-30 12:34:56", "hour"),
    ("2020-04-30 12:34:56", "2020-04-30 18:00:00", "hour"),
    # 200 bins of the calendar, counted from the first's to the last's
    ("2020-01-01 00:30:00", "2020-01-09 07:59:59", "hour"),
    ("2020-01-01 00:30:00", "2020-01-09 08:00:00", "day"),
    ("2020-01-01 00:00:00", "2020-01-20 00:00:00", "day"),
    ("2020-01-01 00:00:00", "2020-07-18 23:59:59", "day"),
    ("2020-01-01 00:00:00", "2020-07-19 00:00:00", "month"),
    ("2020-04-30 12:34:56", "2021-01-01 00:00:00", "month"),  # the example
    ("2000-01-01 00:00:00", "2016-08-31 23:59:59", "month"),
    ("2000-01-01 00:00:00", "2016-09-01 00:00:00", "year"),
    ("2000-01-01 00:00:00", "2029-12-31 23:59:59", "year"),
    ("2000-01-01 00:00:00", "2099-12-31 23:59:59", "year"),
])
def test_summary_bin_follows_the_span(first, last, expected):
    assert _plot.summary_bin(first, last) == expected


@pytest.mark.parametrize("times,bin,messages,not_decoded", [
    (["2021-03-04 05:10:00", "2021-03-04 05:50:00", "1999-03-04 06:00:00",
      "2021-03-04 07:00:00"], "hour", [2, 0, 1], [1, 0, 0]),
    (["2021-03-04 05:10:00", "2021-03-04 23:59:59", "2021-03-14 00:00:00"],
     "day", [2] + [0] * 9 + [1], [0] * 11),
    # months of 31, 28 and 31 days: one message each, bars alike
    (["2021-01-31 23:59:59", "2021-02-28 23:00:00", "1999-01-01 00:00:00",
      "2021-03-01 00:00:00", "2021-12-31 00:00:00"], "month",
     [1, 1, 1] + [0] * 8 + [1], [0, 1] + [0] * 10),
    (["2000-01-01 00:00:00", "2000-12-31 23:59:59", "2029-06-30 12:00:00"],
     "year", [2] + [0] * 28 + [1], [0] * 30),
])
def test_summary_counts_per_bin(tmp_path, times, bin, messages, not_decoded):
    listing = write_blocks(tmp_path / "listing.txt", times)
    frame, skipped, stopped = msgdecode._read_with_not_decoded(listing)
    assert stopped is None and len(skipped) == sum(not_decoded)
    figure = _plot.summary(frame, skipped, title="t")
    top, bottom = figure.axes
    for ax, counts in ((top, messages), (bottom, not_decoded)):
        assert ax.get_ylabel().endswith(f"per {bin}")
        bars = ax.patches
        if not sum(counts):
            assert not bars
            continue
        assert [bar.get_height() for bar in bars] == counts
        # one place per bin, the same width for all: none overlaps another
        assert [bar.get_x() + bar.get_width() / 2 for bar in bars] == list(
            range(len(counts)))
        assert {bar.get_width() for bar in bars} == {_plot.BAR_WIDTH}
    assert bottom.get_xlabel().startswith(bin)
    # every bin has a tick, at most MOST_LABELS of them a label
    ticks = set(bottom.get_xticks()) | set(bottom.get_xticks(minor=True))
    assert ticks == set(range(len(messages)))
    assert 0 < len(bottom.get_xticklabels()) <= _plot.MOST_LABELS
    figure.savefig(tmp_path / "summary.png")
    check_png(tmp_path / "summary.png")


def test_summary_of_thirty_years_counts_per_year(listings):
    # the standard listing's 2000 messages are spread over 30 years
    frame, skipped, _ = msgdecode._read_with_not_decoded(listings["standard"])
    top, bottom = _plot.summary(frame, skipped, title="t").axes
    years = frame["time"].dt.year
    assert len(top.patches) == years.max() - years.min() + 1
    assert sum(bar.get_height() for bar in top.patches) == len(frame)
    assert top.get_ylabel().endswith("per year")


def test_series_beyond_ten_look_apart(listings):
    frame = msgdecode.read_listing(listings["standard"])
    identifiers = frame["header_identifier"].value_counts().index[:14]
    ax = msgdecode.plot(frame, identifiers=identifiers, values=[1, 2, 3])
    looks = [(line.get_color(), line.get_linestyle(), line.get_marker())
             for line in ax.lines]
    assert len(looks) == 42
    assert len({look[:2] for look in looks[:40]}) == 40
    assert len(set(looks)) == 42
    styles = [tuple(_plot.series_style(number).values())
              for number in range(200)]
    assert len(set(styles)) == 200


def legend_boxes(ax):
    ax.figure.canvas.draw()
    legend = ax.get_legend()
    assert legend is not None
    return (legend.get_window_extent(), ax.get_window_extent(),
            ax.figure.bbox)


@pytest.mark.parametrize("many", [False, True])
def test_plot_legend_stands_right_of_the_axes(tmp_path, many):
    if many:  # 59 identifiers of one message each
        frame = msgdecode.read_listing(write_blocks(
            tmp_path / "listing.txt",
            [f"2021-03-{day % 28 + 1:02d} 05:00:00" for day in range(59)]))
        identifiers = list(range(1, 60))
    else:
        frame = msgdecode.read_listing(EXAMPLE)
        identifiers = [123456, 31]
    ax = msgdecode.plot(frame, identifiers=identifiers)
    legend, axes, whole = legend_boxes(ax)
    assert legend.x0 >= axes.x1
    assert whole.x0 <= legend.x0 and legend.x1 <= whole.x1
    assert whole.y0 <= legend.y0 and legend.y1 <= whole.y1
    texts = [text.get_text() for text in ax.get_legend().get_texts()]
    most = _plot.LEGEND_ROWS * _plot.LEGEND_COLUMNS
    if many:
        assert len(texts) == most
        assert texts[-1] == f"and {59 - most + 1} more series"
    else:
        assert texts == ["id 31", "id 123456"]
    ax.figure.savefig(tmp_path / "plot.png")
    check_png(tmp_path / "plot.png")


def test_summary_legends_stand_right_of_the_axes():
    frame, skipped, _ = msgdecode._read_with_not_decoded(EXAMPLE)
    for ax in _plot.summary(frame, skipped, title="t").axes:
        legend, axes, whole = legend_boxes(ax)
        assert axes.x1 <= legend.x0 and legend.x1 <= whole.x1
