"""python3 -m msgdecode plot|summary: pictures of a listing or a table.

    python3 -m msgdecode plot LISTING_OR_TABLE -o FILE.png [--identifier N] [--values 1,3,5]
    python3 -m msgdecode summary LISTING -o FILE.png

The picture is written to exactly the name given: a PNG, or the format its
extension names when matplotlib writes it (.svg, .pdf, ...); a name without
one gets no ".png" added. Exit status 0 when the picture is written, 1 when
the file cannot be read or the picture cannot be written, 2 for a usage
error.
"""

import argparse
import os
import sys

from . import _core, _plot, _read_with_not_decoded, DecodeError, read_listing, read_table


def _is_table(path):
    """Whether `path` holds a decoded table: lines of 186 characters and
    CR LF, all of them."""
    line_bytes = _core.TABLE_LINE_LENGTH + 2
    size = os.path.getsize(path)
    if size == 0 or size % line_bytes != 0:
        return False
    with open(path, "rb") as file:
        first = file.read(line_bytes)
    return first.endswith(b"\r\n") and b"\n" not in first[:-1]


def _save(figure, name):
    """Writes `figure` to the file `name` itself: matplotlib would add
    ".png" to a name without a known extension, so the format is given."""
    extension = os.path.splitext(name)[1][1:].lower()
    supported = figure.canvas.get_supported_filetypes()
    try:
        figure.savefig(name, dpi=_plot.DPI,
                       format=extension if extension in supported else "png")
    except OSError as error:
        if error.filename is None:
            error.filename = name  # the error then names the picture
        raise


def _values(text):
    try:
        values = [int(part) for part in text.split(",") if part.strip()]
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a list of numbers: {text!r}")
    if not values or any(not 1 <= value <= 16 for value in values):
        raise argparse.ArgumentTypeError("values are numbered 1 to 16")
    return values


def _parser():
    parser = argparse.ArgumentParser(
        prog="python3 -m msgdecode",
        description="Pictures of decoded listings (PNG, 1200 x 800).")
    commands = parser.add_subparsers(dest="command", required=True)
    plot = commands.add_parser(
        "plot", help="decoded values over time, one line per header identifier")
    plot.add_argument("path", metavar="LISTING_OR_TABLE",
                      help="a listing, or a table msgdecode wrote")
    plot.add_argument("-o", "--output", required=True, metavar="FILE.png")
    plot.add_argument("--identifier", type=int, action="append",
                      metavar="N", help="a header identifier to draw "
                      "(repeat for more; default: the ten most frequent)")
    plot.add_argument("--values", type=_values, default=[1],
                      metavar="1,3,5", help="decoded values to draw (default 1)")
    summary = commands.add_parser(
        "summary", help="per hour, day, month or year (by the listing's "
        "span), messages decoded and header lines not decoded by reason")
    summary.add_argument("path", metavar="LISTING")
    summary.add_argument("-o", "--output", required=True, metavar="FILE.png")
    return parser


def main(argv=None):
    arguments = _parser().parse_args(argv)
    name = os.path.basename(arguments.path)
    try:
        if arguments.command == "plot":
            stopped = None
            if _is_table(arguments.path):
                frame = read_table(arguments.path)
            else:
                try:
                    frame = read_listing(arguments.path)
                except DecodeError as error:
                    frame, stopped = error.frame, error
            ax = _plot.plot(frame, identifiers=arguments.identifier,
                            values=arguments.values)
            if stopped is not None:
                ax.set_title(ax.get_title() + f"\n(msgdecode stops at line "
                             f"{stopped.line}: {stopped})", fontsize=13)
            _save(ax.figure, arguments.output)
        else:
            frame, not_decoded, stopped = _read_with_not_decoded(arguments.path)
            figure = _plot.summary(frame, not_decoded,
                                   title=f"{name}: summary of the decoding",
                                   stopped=stopped)
            _save(figure, arguments.output)
    except (OSError, ValueError) as error:
        print(f"python3 -m msgdecode: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
