"""Plots of decoded listings: values over time, and a listing's summary."""

import os

import numpy as np
import pandas as pd

# Drawn without a display when there is none (a batch job, a worker).
if not os.environ.get("DISPLAY") and not os.environ.get("MPLBACKEND"):
    import matplotlib

    matplotlib.use("Agg")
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


def plot(frame, *, identifiers=None, values=None, ax=None):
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
        figure = plt.figure(figsize=FIGURE_SIZE, dpi=DPI)
        ax = figure.add_subplot()
    for identifier in sorted(identifiers, key=lambda x: (pd.isna(x), x)):
        rows = timed[ids == identifier].sort_values("time", kind="stable")
        for value in values:
            label = f"id {identifier}" + (f", value {value}" if len(values) > 1
                                          else "")
            ax.plot(rows["time"], rows[f"value{value}"], marker="o",
                    markersize=3, linewidth=1.2, label=label)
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
        ax.legend(title="header identifier", fontsize=10, loc="best")
    else:
        ax.text(0.5, 0.5, "no message with a valid time", ha="center",
                va="center", transform=ax.transAxes, fontsize=14)
    ax.figure.autofmt_xdate()
    return ax


# Above this many hours with a count, the summary draws on a time axis.
CATEGORY_HOURS = 48


def _counts(ax, x, counts, edge, *, label, color, many):
    """Counts per hour as bars (few hours side by side) or, on a time axis,
    as vertical strokes that stay visible however long the listing's span."""
    if not many:
        ax.bar(x, counts, width=0.8, bottom=edge, color=color, label=label)
        return
    shown = counts > 0
    ax.vlines(x[shown], edge[shown], edge[shown] + counts[shown], colors=color,
              linewidth=1.5, label=label)
    ax.plot(x[shown], edge[shown] + counts[shown], ".", color=color,
            markersize=4)


def summary(frame, not_decoded, *, title, stopped=None):
    """The figure of a listing's summary: per hour, the messages decoded and
    the header lines not decoded by reason. A header line not decoded counts
    in the hour of the last message decoded before it (of the first message
    when none came before). Up to CATEGORY_HOURS hours with a count get a
    bar each, side by side, so that a short listing spread over months stays
    readable; more are drawn on a time axis."""
    hours = frame["time"].dt.floor("h")
    valid = hours.notna().to_numpy()
    if len(not_decoded) and len(frame):
        index = np.maximum(not_decoded["messages_before"].to_numpy() - 1, 0)
        skipped_hours = pd.Series(hours.to_numpy()[index])
    else:
        skipped_hours = pd.Series([], dtype="datetime64[ns]")
    reasons = not_decoded["reason"].astype(str).to_numpy()
    known = skipped_hours.notna().to_numpy()
    all_hours = pd.DatetimeIndex(np.union1d(hours[valid].unique(),
                                            skipped_hours[known].unique()))
    many = len(all_hours) > CATEGORY_HOURS
    x = all_hours.to_numpy() if many else np.arange(len(all_hours))

    figure, (top, bottom) = plt.subplots(
        2, 1, sharex=True, figsize=FIGURE_SIZE, dpi=DPI,
        gridspec_kw={"height_ratios": [3, 2]})
    message_counts = (hours[valid].value_counts()
                      .reindex(all_hours, fill_value=0).to_numpy(dtype=float))
    if len(all_hours):
        _counts(top, x, message_counts, np.zeros(len(x)),
                label="messages decoded", color="tab:blue", many=many)
        top.legend(fontsize=10, loc="upper right")
    top.set_ylabel("messages decoded", fontsize=12)
    top.grid(True, axis="y", alpha=0.3)
    text = (f"{len(frame)} messages decoded, {len(not_decoded)} header lines "
            "not decoded")
    if (~valid).any():
        text += f", {int((~valid).sum())} messages without a valid time (not shown)"
    if stopped is not None:
        text += f"\nmsgdecode stops at line {stopped.line}: {stopped}"
    top.set_title(f"{title}\n{text}", fontsize=13)

    if known.any():
        edge = np.zeros(len(all_hours))
        colors = iter(["tab:orange", "tab:green", "tab:red", "tab:purple",
                       "tab:brown", "tab:gray"])
        for reason in sorted(set(reasons[known])):
            counts = (skipped_hours[known][reasons[known] == reason]
                      .value_counts().reindex(all_hours, fill_value=0)
                      .to_numpy(dtype=float))
            _counts(bottom, x, counts, edge,
                    label=REASON_LABELS.get(reason, reason),
                    color=next(colors), many=many)
            edge += counts
        bottom.legend(title="reason", fontsize=10, loc="upper right")
    elif len(not_decoded):
        bottom.text(0.5, 0.5, f"{len(not_decoded)} header lines not decoded, "
                    "no message with a valid time to place them",
                    ha="center", va="center", transform=bottom.transAxes,
                    fontsize=13)
    bottom.set_ylabel("header lines not decoded", fontsize=12)
    label = ("hour (date fields 1-6 read as year, month, day, hour, minute, "
             "second)")
    bottom.set_xlabel(label if many else label + "; hours without a count "
                      "left out", fontsize=12)
    bottom.grid(True, axis="y", alpha=0.3)
    if many:
        figure.autofmt_xdate()
    else:
        bottom.set_xticks(x)
        bottom.set_xticklabels([hour.strftime("%Y-%m-%d %H:00")
                                for hour in all_hours],
                               rotation=45, ha="right")
    for ax in (top, bottom):
        ax.tick_params(labelsize=11)
        ax.yaxis.get_major_locator().set_params(integer=True)
        ax.set_ylim(bottom=0)
    figure.tight_layout()
    return figure
