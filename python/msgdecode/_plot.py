"""Plots of decoded listings: values over time, and a listing's summary."""

import os

import numpy as np
import pandas as pd

# Drawn without a display when there is none (a batch job, a worker).
if not os.environ.get("DISPLAY") and not os.environ.get("MPLBACKEND"):
    import matplotlib

    matplotlib.use("Agg")
import matplotlib.lines  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402

# 1200 by 800 pixels.
FIGURE_SIZE = (12, 8)
DPI = 100
MOST_FREQUENT = 10

REASON_LABELS = {
    "lead_in": "a line lacks six blanks (lead_in)",
    "year": "year not 20.. (year)",
    "end": "listing ends inside the block (end)",
    "consumed": "taken by an earlier block (consumed)",
    "identifier": "identifier read by an earlier header (identifier)",
    "stop": "msgdecode stops (stop)",
}


def _title_name(frame):
    path = frame.attrs.get("path")
    return os.path.basename(path) if path else "decoded values"


# A series' look: its colour cycles fastest, then its line style and its
# marker together, so that the first len(COLOURS) * len(LINE_STYLES) series
# (40) differ in colour or line style and the first 200 in colour, line style
# or marker (series of one point show only their marker).
COLOURS = ("tab:blue", "tab:orange", "tab:green", "tab:red", "tab:purple",
           "tab:brown", "tab:pink", "tab:gray", "tab:olive", "tab:cyan")
LINE_STYLES = ("-", "--", ":", "-.")
MARKERS = ("o", "s", "^", "D", "v")
# The legend, right of the axes: one column up to LEGEND_ROWS series, two up
# to twice as many; beyond, the first series and a last entry that tells how
# many more the plot holds.
LEGEND_ROWS = 25
# Where the legends stand: outside the axes, their top left corner by the
# axes' top right one, clear of the data.
OUTSIDE_RIGHT = {"loc": "upper left", "bbox_to_anchor": (1.01, 1),
                 "borderaxespad": 0}
LEGEND_COLUMNS = 2


def series_style(number):
    """The colour, line style and marker of series `number` (from 0), as
    keyword arguments of Axes.plot."""
    group = number // len(COLOURS)
    return {"color": COLOURS[number % len(COLOURS)],
            "linestyle": LINE_STYLES[group % len(LINE_STYLES)],
            "marker": MARKERS[group % len(MARKERS)]}


def _legend(ax):
    """The legend of `ax`'s lines, outside the axes on their right."""
    handles, labels = ax.get_legend_handles_labels()
    most = LEGEND_ROWS * LEGEND_COLUMNS
    if len(handles) > most:
        left_out = len(handles) - (most - 1)
        handles = handles[:most - 1] + [
            matplotlib.lines.Line2D([], [], linestyle="none")]
        labels = labels[:most - 1] + [f"and {left_out} more series"]
    ax.legend(handles, labels, title="header identifier", fontsize=10,
              **OUTSIDE_RIGHT, ncol=1 if len(handles) <= LEGEND_ROWS else LEGEND_COLUMNS)


def plot(frame, *, identifiers=None, values=None, ax=None):
    """Decoded values over time, one line per header identifier and value;
    see msgdecode.plot. Each series gets series_style(its number), the
    legend stands right of the axes (a figure made here is laid out to hold
    it)."""
    if not isinstance(frame, pd.DataFrame):
        raise TypeError(f"frame must be a pandas.DataFrame, not "
                        f"{type(frame).__name__}")
    values = [1] if values is None else list(values)
    for value in values:
        if not isinstance(value, (int, np.integer)) or not 1 <= value <= 16:
            raise ValueError(f"values are numbered 1 to 16, not {value!r}")
    timed = frame[frame["time"].notna()]
    ids = timed["header_identifier"]
    if identifiers is None:
        identifiers = ids.value_counts().index[:MOST_FREQUENT].tolist()
        shown = "the {} most frequent header identifiers".format(
            len(identifiers)) if ids.nunique() > MOST_FREQUENT else None
    else:
        identifiers = list(identifiers)
        shown = None
    if ax is None:
        figure = plt.figure(figsize=FIGURE_SIZE, dpi=DPI,
                            constrained_layout=True)
        ax = figure.add_subplot()
    number = 0
    for identifier in sorted(identifiers, key=lambda x: (pd.isna(x), x)):
        rows = timed[ids == identifier].sort_values("time", kind="stable")
        for value in values:
            label = f"id {identifier}" + (f", value {value}" if len(values) > 1
                                          else "")
            ax.plot(rows["time"], rows[f"value{value}"], markersize=4,
                    linewidth=1.2, label=label, **series_style(number))
            number += 1
    names = ", ".join(str(value) for value in values)
    title = f"{_title_name(frame)}: decoded value{'s' if len(values) > 1 else ''} {names}"
    if shown:
        title += f" ({shown})"
    ax.set_title(title, fontsize=14)
    ax.set_xlabel("time (date fields 1-6 read as year, month, day, hour, minute, second)",
                  fontsize=12)
    ax.set_ylabel("decoded value", fontsize=12)
    ax.tick_params(labelsize=11)
    ax.grid(True, alpha=0.3)
    if ax.lines:
        _legend(ax)
    else:
        ax.text(0.5, 0.5, "no message with a valid time", ha="center",
                va="center", transform=ax.transAxes, fontsize=14)
    if ax.figure.get_layout_engine() is None:
        ax.figure.autofmt_xdate()
    else:  # the layout makes room for slanted labels itself
        for label in ax.get_xticklabels():
            label.set_rotation(30)
            label.set_horizontalalignment("right")
    return ax


# The summary's bins, finest first, with numpy's unit of each; see
# summary_bin.
BINS = {"hour": "h", "day": "D", "month": "M", "year": "Y"}
MOST_BINS = 200
# At most this many bins are labelled on the time axis; the others get a
# minor tick.
MOST_LABELS = 20
# The steps between labelled bins, smallest first, and the number of a bin
# (counted from 1970's first hour, day, month or year) that is labelled:
# hours of the day from midnight, days from a Monday (1 January 1970 was a
# Thursday), months from January, years from a multiple of the step.
LABEL_STEPS = {"hour": (1, 2, 3, 6, 12, 24), "day": (1, 2, 7, 14, 28),
               "month": (1, 2, 3, 6, 12, 24), "year": (1, 2, 5, 10, 20)}
LABEL_OFFSETS = {"hour": 0, "day": 3, "month": 0, "year": 1970}
LABEL_FORMATS = {"hour": "%Y-%m-%d %H:00", "day": "%Y-%m-%d",
                 "month": "%Y-%m", "year": "%Y"}
BAR_WIDTH = 0.8


def _bin_numbers(times, unit):
    """The bin of each of `times` (datetime64), as its number counted from
    1970's first hour, day, month or year."""
    return (np.asarray(times, dtype="datetime64[ns]")
            .astype(f"datetime64[{BINS[unit]}]").astype(np.int64))


def summary_bin(first, last):
    """The bin of a summary whose times run from `first` to `last`:
    "hour", "day", "month" or "year", the finest that cuts the span into at
    most MOST_BINS (200) bins of the calendar, counted from the bin of
    `first` to the bin of `last` whole:

    - per hour up to 200 hours (8 days and 8 hours);
    - per day up to 200 days (about 6 and a half months);
    - per month up to 200 months (16 years and 8 months);
    - per year beyond (a listing's years are 2000 to 2099: at most 100).

    A span just past a threshold gets at least 9 days, 7 months or 17
    years, so a summary has 7 to 200 bins (fewer only over less than 7
    hours).

    >>> summary_bin("2020-04-30 12:34:56", "2021-01-01 00:00:00")
    'month'
    """
    ends = np.array([pd.Timestamp(first).to_datetime64(),
                     pd.Timestamp(last).to_datetime64()])
    for unit in BINS:
        first_bin, last_bin = _bin_numbers(ends, unit)
        if last_bin - first_bin + 1 <= MOST_BINS:
            return unit
    return "year"


def _time_axis(ax, unit, first_bin, count):
    """Labels the bins 0 to count - 1 of `ax`, bin 0 being `first_bin`, at
    a step that keeps at most MOST_LABELS labels."""
    numbers = first_bin + np.arange(count)
    for step in LABEL_STEPS[unit]:
        labelled = (numbers + LABEL_OFFSETS[unit]) % step == 0
        if labelled.sum() <= MOST_LABELS:
            break
    starts = pd.DatetimeIndex(numbers[labelled].astype(f"datetime64[{BINS[unit]}]"))
    ax.set_xticks(np.flatnonzero(labelled))
    ax.set_xticklabels(starts.strftime(LABEL_FORMATS[unit]), rotation=45,
                       ha="right")
    ax.set_xticks(np.arange(count), minor=True)
    ax.set_xlim(-0.5, count - 0.5)


def summary(frame, not_decoded, *, title, stopped=None):
    """The figure of a listing's summary: per bin of time, the messages
    decoded and the header lines not decoded by reason. The bin is the
    hour, day, month or year that summary_bin chooses for the span of the
    times drawn (200 bins at most). Every bin of the span has its place, the
    same width whatever the lengths of its month or year, and a bar
    BAR_WIDTH wide; an empty bin stays empty. Equal counts thus draw alike,
    bars never overlap, and the gaps between them are all alike. The axes
    are labelled "messages decoded per month" and so on. A header line not decoded counts in the bin of
    the last message decoded before it (of the first message when none came
    before)."""
    times = frame["time"].to_numpy(dtype="datetime64[ns]")
    valid = ~np.isnat(times)
    if len(not_decoded) and len(frame):
        index = np.maximum(not_decoded["messages_before"].to_numpy() - 1, 0)
        skipped_times = times[index]
    else:
        skipped_times = np.array([], dtype="datetime64[ns]")
    reasons = not_decoded["reason"].astype(str).to_numpy()
    known = ~np.isnat(skipped_times)
    placed = np.concatenate([times[valid], skipped_times[known]])
    if len(placed):
        unit = summary_bin(placed.min(), placed.max())
        first_bin = _bin_numbers(placed.min(), unit)
        count = int(_bin_numbers(placed.max(), unit) - first_bin + 1)
    else:
        unit, first_bin, count = "hour", 0, 0
    x = np.arange(count)

    def counts(selected):
        return np.bincount(_bin_numbers(selected, unit) - first_bin,
                           minlength=count)

    figure, (top, bottom) = plt.subplots(
        2, 1, sharex=True, figsize=FIGURE_SIZE, dpi=DPI,
        gridspec_kw={"height_ratios": [3, 2]})
    if count:
        top.bar(x, counts(times[valid]), width=BAR_WIDTH, color="tab:blue",
                label="messages decoded")
        top.legend(fontsize=10, **OUTSIDE_RIGHT)
    top.set_ylabel(f"messages decoded\nper {unit}", fontsize=12)
    top.grid(True, axis="y", alpha=0.3)
    text = (f"{len(frame)} messages decoded, {len(not_decoded)} header lines "
            "not decoded")
    if (~valid).any():
        text += f", {int((~valid).sum())} messages without a valid time (not shown)"
    if stopped is not None:
        text += f"\nmsgdecode stops at line {stopped.line}: {stopped}"
    top.set_title(f"{title}\n{text}", fontsize=13)

    if known.any():
        edge = np.zeros(count)
        colors = iter(["tab:orange", "tab:green", "tab:red", "tab:purple",
                       "tab:brown", "tab:gray"])
        for reason in sorted(set(reasons[known])):
            reason_counts = counts(skipped_times[known][reasons[known] == reason])
            bottom.bar(x, reason_counts, width=BAR_WIDTH, bottom=edge,
                       color=next(colors),
                       label=REASON_LABELS.get(reason, reason))
            edge += reason_counts
        bottom.legend(title="reason", fontsize=10, **OUTSIDE_RIGHT)
    elif len(not_decoded):
        bottom.text(0.5, 0.5, f"{len(not_decoded)} header lines not decoded, "
                    "no message with a valid time to place them",
                    ha="center", va="center", transform=bottom.transAxes,
                    fontsize=13)
    bottom.set_ylabel(f"header lines not decoded\nper {unit}", fontsize=12)
    bottom.set_xlabel(f"{unit} (date fields 1-6 read as year, month, day, "
                      "hour, minute, second)", fontsize=12)
    bottom.grid(True, axis="y", alpha=0.3)
    if count:
        _time_axis(bottom, unit, first_bin, count)
    for ax in (top, bottom):
        ax.tick_params(labelsize=11)
        ax.yaxis.get_major_locator().set_params(integer=True)
        ax.set_ylim(bottom=0)
    figure.tight_layout()
    return figure
