"""msgdecode.dask on a LocalCluster of two worker processes and on dask's
local scheduler: eight listings, one on which msgdecode stops, two of the
same name in different folders."""

import concurrent.futures
import contextlib
import errno
import glob
import gzip
import io
import os
import pickle
import shutil
import signal
import subprocess
import sys
import threading
import time

import dask
import distributed
import pandas as pd
import pytest
from distributed import Client, LocalCluster

import msgdecode
import msgdecode.dask
from msgdecode import _walk
from conftest import EXAMPLE, program, run_msgdecode


@pytest.fixture(scope="module")
def cluster():
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster:
        yield cluster


@pytest.fixture(scope="module")
def client(cluster):
    """A client of the cluster that is not the default one: given as
    client=, or computing through client.compute."""
    with Client(cluster, set_as_default=False) as client:
        yield client


@pytest.fixture
def no_cluster_made(monkeypatch):
    """Fails a test in which msgdecode makes a LocalCluster of its own."""
    def refused(*args, **kwargs):
        raise AssertionError("a LocalCluster was made")

    monkeypatch.setattr(distributed, "LocalCluster", refused)


@pytest.fixture
def archive(listings, tmp_path):
    """Eight listings in three folders; a/x.txt and b/x.txt share a name."""
    root = tmp_path / "archive"
    names = {
        "a/x.txt": "example", "b/x.txt": "varied", "b/stops.txt": "stops",
        "b/deep/standard.txt": "standard", "c/empty.txt": "empty",
        "c/none.txt": "none", "c/example.txt": "example",
        "c/varied.txt": "varied",
    }
    for relative, name in names.items():
        (root / relative).parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(listings[name], root / relative)
    return root, sorted(names)


def ran_on(client, start, name, *, expected=True):
    """Whether the cluster of `client` ran a task whose key names `name`
    since `start` (a time.time()). Its scheduler's task stream may lag the
    results on a loaded machine: a task that should have run is waited for
    up to 20 s; one that should not is looked for once."""
    deadline = time.time() + (20 if expected else 0)
    while True:
        found = any(name in str(task["key"])
                    for task in client.get_task_stream(start=start))
        if found or time.time() >= deadline:
            return found
        time.sleep(0.1)


def test_decode_archive_writes_every_table(client, archive, tmp_path):
    root, relatives = archive
    out = tmp_path / "tables"
    summary = msgdecode.dask.decode_archive(str(root / "**" / "*.txt"), out,
                                            client=client)
    assert summary["listing"].tolist() == [str(root / r) for r in relatives]
    assert summary["table"].tolist() == [str(out / (r + ".table"))
                                         for r in relatives]
    for row in summary.itertuples():
        status, err, expected = run_msgdecode(row.listing, tmp_path / "p.txt")
        (tmp_path / "p.txt").unlink(missing_ok=True)
        assert open(row.table, "rb").read() == (expected or b""), row.listing
        assert row.status == status
        assert row.diagnostic.encode() == err
        report = msgdecode.explain(row.listing)[-1]
        assert row.messages == report["messages_decoded"]
        assert row.header_lines_not_decoded == report["header_lines_not_decoded"]
    stopped = summary[summary["status"] != 0]
    assert stopped["listing"].tolist() == [str(root / "b/stops.txt")]
    assert (stopped["code"].tolist(), stopped["line"].tolist()) == ([10016], [78])


def test_decode_archive_reads_compressed_listings(client, listings, tmp_path):
    """gzip'd listings give the tables and counts of their texts."""
    plain, packed = tmp_path / "plain", tmp_path / "packed"
    plain.mkdir()
    packed.mkdir()
    for name in ["example", "stops", "varied"]:
        data = listings[name].read_bytes()
        (plain / f"{name}.txt").write_bytes(data)
        (packed / f"{name}.txt").write_bytes(gzip.compress(data, mtime=0))
    expected = msgdecode.dask.decode_archive(str(plain / "*.txt"),
                                             tmp_path / "plain-tables",
                                             client=client)
    summary = msgdecode.dask.decode_archive(str(packed / "*.txt"),
                                            tmp_path / "packed-tables",
                                            client=client)
    columns = ["messages", "header_lines_not_decoded", "status", "code",
               "line", "diagnostic"]
    pd.testing.assert_frame_equal(summary[columns], expected[columns])
    assert summary["status"].tolist() == [0, 255, 0]
    for ours, theirs in zip(summary["table"], expected["table"]):
        assert open(ours, "rb").read() == open(theirs, "rb").read()


def test_decode_archive_refuses_a_table_that_would_be_a_listing(archive):
    root, relatives = archive
    shutil.copyfile(EXAMPLE, root / "a" / "x.txt.table")
    with pytest.raises(ValueError, match="would be a listing"):
        msgdecode.dask.decode_archive(
            [root / "a" / "x.txt", root / "a" / "x.txt.table"], root / "a")
    assert (root / "a" / "x.txt.table").read_bytes() == EXAMPLE.read_bytes()


# The tables a listing leaves, by the program's rule: (listing, the table
# before the run: None for none, "old" for a longer file, "full" for a link
# to /dev/full). The program's own run on the same table decides every
# table's bytes; a missing listing leaves its table as it was.
OLD_TABLE = b"an older table\r\n" * 1000
TABLE_CASES = [
    ("example", None), ("example", "old"), ("example", "full"),
    ("stops", "old"), ("none", None), ("none", "old"), ("empty", "old"),
    ("missing", None), ("missing", "old"),
]


def prepare_table(path, before):
    path.parent.mkdir(parents=True, exist_ok=True)
    if before == "old":
        path.write_bytes(OLD_TABLE)
    elif before == "full":
        path.symlink_to("/dev/full")


def test_decode_archive_leaves_tables_as_the_program_does(client, listings,
                                                          tmp_path):
    root, out, runs = tmp_path / "archive", tmp_path / "tables", tmp_path / "p"
    paths = []
    for number, (name, before) in enumerate(TABLE_CASES):
        listing = root / f"{number}-{name}.txt"
        root.mkdir(exist_ok=True)
        if name != "missing":
            shutil.copyfile(listings[name], listing)
        paths.append(listing)
        prepare_table(out / (listing.name + ".table"), before)
    summary = msgdecode.dask.decode_archive(paths, out, client=client)
    assert len(summary) == len(TABLE_CASES)
    for row, (name, before) in zip(summary.itertuples(), TABLE_CASES):
        case = (name, before)
        table = out / (os.path.basename(row.listing) + ".table")
        assert row.table == str(table)
        if name == "missing":
            assert row.status == 255 and "OPEN(UNIT=1" in row.diagnostic
            assert row.code == 3
            if before is None:
                assert not os.path.lexists(table), case
            else:
                assert table.read_bytes() == OLD_TABLE, case
            continue
        program_table = runs / f"{row.Index}.table"
        prepare_table(program_table, before)
        run = subprocess.run([program("MSGDECODE_BINARY"), row.listing,
                              str(program_table)], capture_output=True,
                             check=False)
        assert row.status == run.returncode, case
        assert row.diagnostic.encode() == run.stderr, case
        if before == "full":
            assert row.code == 112 and "WRITE(UNIT=2" in row.diagnostic
            assert row.messages == 0
        else:
            assert table.read_bytes() == program_table.read_bytes(), case
            assert row.messages == msgdecode.explain(
                row.listing)[-1]["messages_decoded"]


@pytest.mark.parametrize("scheduler", ["local", "default", "given"])
def test_decode_archive_computes_on_the_callers_scheduler(
        cluster, client, archive, tmp_path, no_cluster_made, scheduler):
    root, relatives = archive
    pattern, out = root / "a" / "*.txt", tmp_path / "o"
    start = time.time()
    expected = scheduler != "local"
    if scheduler == "default":
        with Client(cluster) as default:
            summary = msgdecode.dask.decode_archive(pattern, out)
            ran = ran_on(default, start, "_decode_one", expected=expected)
    else:
        given = {"client": client} if scheduler == "given" else {}
        summary = msgdecode.dask.decode_archive(pattern, out, **given)
        ran = ran_on(client, start, "_decode_one", expected=expected)
    assert summary["messages"].tolist() == [12]
    assert (out / "x.txt.table").read_bytes() == run_msgdecode(
        EXAMPLE, tmp_path / "p.txt")[2]
    assert ran == expected


def readable(archive):
    root, relatives = archive
    return [root / r for r in relatives if not r.endswith("stops.txt")]


def addressed(paths, names, frames=None):
    """The frame read_listings gives for `paths`: the rows of read_listing
    (or `frames`, by ordinal) of each listing in order, each row with its
    listing's name in `names` (all of them the categories) and its ordinal
    as index."""
    dtype = pd.CategoricalDtype(names)
    parts = []
    for ordinal, path in enumerate(paths):
        if frames is not None:
            frame = frames[ordinal].copy()
        else:
            frame = msgdecode.read_listing(path)
        frame.insert(0, "listing", pd.Categorical([names[ordinal]] * len(frame),
                                                  dtype=dtype))
        frame.index = pd.Index([ordinal] * len(frame), dtype="int64",
                               name="ordinal")
        parts.append(frame)
    return pd.concat(parts)


@pytest.fixture
def no_compute():
    """A scheduler that fails the test when anything is computed."""
    def refused(dsk, keys, **kwargs):
        raise AssertionError("something was computed")

    with dask.config.set(scheduler=refused):
        yield


SCHEDULERS = ["local", "threads", "sync", "default", "given", "client.compute"]


@pytest.fixture(params=["names in each task", "names in a task of their own"])
def layout(request, monkeypatch):
    """read_listings' two graphs: the listings' names in every task (a short
    archive) or in one task that the others take (a long one)."""
    if request.param == "names in a task of their own":
        monkeypatch.setattr(msgdecode.dask, "_NAMES_IN_EACH_TASK", 0)
    return request.param


def compute_on(scheduler, cluster, client, *collections, start=None):
    """`collections` computed on `scheduler`; on a cluster, with a check
    that the listings were read there since `start` (a time.time() taken
    before the collections were made, which a given client reads at once;
    by default, now)."""
    if scheduler in ("local", "threads", "sync"):
        options = {} if scheduler == "local" else {"scheduler": scheduler}
        with dask.config.set(**options):
            return dask.compute(*collections)
    if start is None:
        start = time.time()
    if scheduler == "default":
        with Client(cluster) as default:
            computed = dask.compute(*collections)
            assert ran_on(default, start, "read_listing")
    else:
        computed = client.gather(client.compute(list(collections)))
        assert ran_on(client, start, "read_listing")
    return computed


@pytest.mark.parametrize("scheduler", SCHEDULERS)
def test_read_listings_gives_each_listings_rows_in_order(
        cluster, client, archive, no_cluster_made, layout, scheduler):
    root, relatives = archive
    paths = readable(archive)
    names = [r for r in relatives if not r.endswith("stops.txt")]
    given = {"client": client} if scheduler == "given" else {}
    start = time.time()
    frames = msgdecode.dask.read_listings(paths, **given)
    if scheduler == "given":
        # Persisted: the partitions are on the workers already.
        assert len(client.who_has(frames)) == len(paths)
    expected = addressed(paths, names)
    assert list(frames.columns) == ["listing"] + msgdecode.COLUMNS
    assert frames.divisions == tuple(range(len(paths))) + (len(paths) - 1,)
    full, *parts = compute_on(scheduler, cluster, client, frames,
                              *frames.to_delayed(), start=start)
    pd.testing.assert_frame_equal(full, expected)
    # Every partition holds its listing's rows, and every listing's name
    # among its categories.
    for ordinal, part in enumerate(parts):
        pd.testing.assert_frame_equal(part,
                                      expected[expected.index == ordinal])
        assert part.listing.dtype == frames.listing.dtype


def test_read_listings_knows_its_layout_without_computing(archive, layout,
                                                          no_compute):
    root, _ = archive
    frames = msgdecode.dask.read_listings(str(root / "**" / "*.txt"))
    assert frames.npartitions == 8 and frames.known_divisions
    assert frames.divisions == (0, 1, 2, 3, 4, 5, 6, 7, 7)
    assert frames.listing.cat.known
    assert list(frames.listing.cat.categories) == [
        "a/x.txt", "b/deep/standard.txt", "b/stops.txt", "b/x.txt",
        "c/empty.txt", "c/example.txt", "c/none.txt", "c/varied.txt"]
    assert frames.index.name == "ordinal"
    assert frames.index.dtype == "int64"
    # A listing's rows, and a run of listings, come from their partitions
    # alone; the last partition holds the last ordinal.
    assert frames.loc[3].npartitions == 1
    assert frames.loc[2:4].npartitions == 3
    assert frames.loc[7].npartitions == 1


def test_read_listings_selects_a_listing_by_its_ordinal(archive, layout):
    root, relatives = archive
    frames = msgdecode.dask.read_listings(str(root / "**" / "*.txt"))
    # Only the chosen listing is read: another one gone raises nothing.
    (root / "a" / "x.txt").unlink()
    chosen = frames.loc[3].compute()
    assert (chosen["listing"] == "b/x.txt").all()
    expected = msgdecode.read_listing(root / "b" / "x.txt")
    pd.testing.assert_frame_equal(
        chosen.drop(columns="listing").reset_index(drop=True), expected)
    # listings 5 to 7 (c/none.txt, number 6, holds no message)
    run = frames.loc[5:7].compute()
    assert run.index.unique().tolist() == [5, 7]
    assert run["listing"].unique().tolist() == ["c/example.txt",
                                                "c/varied.txt"]


def test_a_long_archives_graph_holds_the_names_once(tmp_path):
    """Past a few thousand characters of names, the graph grows with the
    listings, not with their square."""
    paths = [tmp_path / f"platform-{number:04d}-listing.txt"
             for number in range(2000)]
    frames = msgdecode.dask.read_listings(paths)
    # Each task pickled alone, as a cluster's scheduler sends it.
    size = sum(len(pickle.dumps(task))
               for task in dict(frames.__dask_graph__()).values())
    names = sum(len(path.name) for path in paths)
    assert names > msgdecode.dask._NAMES_IN_EACH_TASK
    assert size < 2000 * 400 + 2 * names, size


@pytest.fixture
def failing(archive):
    """Listings of which one stops, one is missing and one is a folder,
    between listings that read in full, and their names."""
    root, _ = archive
    (root / "c" / "folder.txt").mkdir()
    names = ["a/x.txt", "b/stops.txt", "c/gone.txt", "c/folder.txt",
             "c/example.txt"]
    return [root / name for name in names], names


@pytest.mark.parametrize("scheduler", ["local", "given"])
def test_read_listings_skips_what_fails(cluster, client, failing, layout,
                                        scheduler):
    paths, names = failing
    with pytest.raises(msgdecode.DecodeError) as stop:
        msgdecode.read_listing(paths[1])
    assert len(stop.value.frame) == 12  # the example before the stop
    kept = [msgdecode.read_listing(paths[0]), stop.value.frame,
            msgdecode.read_listing(paths[0]).iloc[:0],
            msgdecode.read_listing(paths[0]).iloc[:0],
            msgdecode.read_listing(paths[4])]
    frames = msgdecode.dask.read_listings(paths, errors="skip")
    full, = compute_on("client.compute" if scheduler == "given" else "local",
                       cluster, client, frames)
    pd.testing.assert_frame_equal(full, addressed(paths, names, kept))
    assert full.groupby("listing", observed=False).size().tolist() == [
        12, 12, 0, 0, 12]


@pytest.mark.parametrize("options", [{}, {"errors": "raise"}])
@pytest.mark.parametrize("name,error", [
    ("b/stops.txt", msgdecode.DecodeError), ("gone.txt", FileNotFoundError),
    ("c", IsADirectoryError),
])
def test_read_listings_partition_raises_its_listings_error(archive, name,
                                                           error, options):
    root, _ = archive
    frames = msgdecode.dask.read_listings([root / "a" / "x.txt", root / name],
                                          **options)
    assert len(frames.get_partition(0).compute()) == 12
    with pytest.raises(error) as caught:
        frames.compute()
    if error is msgdecode.DecodeError:
        assert (caught.value.code, caught.value.line) == (10016, 78)
    else:
        assert caught.value.filename == str(root / name)


@pytest.mark.parametrize("errors", ["ignore", "Skip", "", None, 0, b"skip"])
def test_read_listings_refuses_another_errors_value(archive, errors):
    with pytest.raises(ValueError) as caught:
        msgdecode.dask.read_listings(readable(archive), errors=errors)
    assert repr(errors) in str(caught.value)


@pytest.mark.parametrize("call", [
    lambda paths, out: msgdecode.dask.read_listings(paths, tabsize=2**31),
    lambda paths, out: msgdecode.dask.decode_archive(paths, out,
                                                     tabsize=2**31),
])
def test_a_tab_width_beyond_int32_is_refused_at_the_call(archive, tmp_path,
                                                         call):
    with pytest.raises(OverflowError, match="tabsize"):
        call(readable(archive), tmp_path / "o")
    assert not (tmp_path / "o").exists()


@pytest.fixture
def looped(listings, tmp_path):
    """Three listings of 2,000 messages; b/c/loop and b/c/loop2 link to
    folders above them, alias to b (one listing under two names)."""
    root = tmp_path / "looped"
    for relative in ["a/x.txt", "b/y.txt", "b/c/z.txt"]:
        (root / relative).parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(listings["standard"], root / relative)
    (root / "b" / "c" / "loop").symlink_to("..")
    (root / "b" / "c" / "loop2").symlink_to("../..")
    (root / "alias").symlink_to("b")
    return root


def test_a_folder_loop_is_not_followed(looped, tmp_path, no_cluster_made):
    real = [str(looped / r) for r in ["a/x.txt", "b/c/z.txt", "b/y.txt"]]
    pattern = str(looped / "**" / "*.txt")
    frames = msgdecode.dask.read_listings(pattern)
    assert frames.npartitions == 3
    assert len(frames) == 6000
    summary = msgdecode.dask.decode_archive(pattern, tmp_path / "t")
    assert summary["listing"].tolist() == real
    assert summary["table"].tolist() == [
        str(tmp_path / "t" / r) for r in
        ["a/x.txt.table", "b/c/z.txt.table", "b/y.txt.table"]]
    assert summary["messages"].tolist() == [2000] * 3
    # Given as names, a listing is decoded once too.
    named = msgdecode.dask.read_listings(
        [looped / "alias" / "y.txt", looped / "b" / "y.txt",
         looped / "b" / "c" / "loop" / "y.txt"])
    assert named.npartitions == 1


@pytest.fixture
def tree(tmp_path, monkeypatch):
    """A tree without links, hidden names at several depths; the current
    folder its parent, for patterns relative to it."""
    root = tmp_path / "tree"
    for relative in ["x.txt", ".top.txt", "a/x.txt", "a/y.dat", "a/.h.txt",
                     "a/b/x.txt", "a/b/c/z.txt", ".hid/x.txt", "a/.d/x.txt",
                     "d[1]/x.txt"]:
        (root / relative).parent.mkdir(parents=True, exist_ok=True)
        (root / relative).write_bytes(b"")
    monkeypatch.chdir(tmp_path)
    return root


@pytest.mark.parametrize("pattern", [
    "tree/**/*.txt", "tree/**", "tree/*/*.txt", "tree/.*", "tree/**/.*",
    "tree/.*/*.txt", "tree/a/**/x.txt", "tree/*/", "tree/[ab]/*",
    "tree/?.txt", "tree/**/**/*.txt", "tree/a/b/../*.txt", "tree/d[[]1]/*",
    "tree/missing/*", "**/z.txt", "{absolute}/tree/**/x.txt",
])
def test_the_walk_matches_as_glob_matches(tree, pattern):
    pattern = pattern.format(absolute=tree.parent)
    expected = sorted({path.rstrip("/")
                       for path in glob.glob(pattern, recursive=True)})
    assert _walk.expand(pattern) == expected


def test_the_walk_through_loops_ends(looped):
    # Two loops make glob's walk grow exponentially with depth; the walk
    # enters neither (alias is no loop: its names are the caller's to
    # compare).
    assert _walk.expand(str(looped / "**" / "*.txt")) == [
        str(looped / r) for r in
        ["a/x.txt", "alias/c/z.txt", "alias/y.txt", "b/c/z.txt", "b/y.txt"]]


class Terminal(io.StringIO):
    """A captured stream that says it is a terminal."""

    def isatty(self):
        return True


# (progress=, whether stderr is a terminal, whether a bar is drawn)
PROGRESS_CASES = [(True, False, True), (None, True, True),
                  (None, False, False), (False, True, False)]


@pytest.mark.parametrize("progress,terminal,drawn", PROGRESS_CASES)
@pytest.mark.parametrize("scheduler", ["local", "threads", "default", "given"])
def test_decode_archive_shows_its_progress_when_asked(
        cluster, client, archive, tmp_path, monkeypatch, scheduler, progress,
        terminal, drawn):
    root, relatives = archive
    stream = Terminal() if terminal else io.StringIO()
    monkeypatch.setattr(sys, "stderr", stream)
    options = {"client": client} if scheduler == "given" else {}
    with contextlib.ExitStack() as stack:
        if scheduler == "default":
            stack.enter_context(Client(cluster))
        elif scheduler == "threads":
            stack.enter_context(dask.config.set(scheduler="threads"))
        summary = msgdecode.dask.decode_archive(
            str(root / "**" / "*.txt"), tmp_path / "t", progress=progress,
            **options)
    assert len(summary) == len(relatives)
    written = stream.getvalue()
    if drawn:
        # The bar counts every listing, and ends its line.
        assert f"{len(relatives)}/{len(relatives)}" in written
        assert written.endswith("\n")
    else:
        assert written == ""


@pytest.mark.parametrize("bar", ["tqdm", "own line"])
@pytest.mark.parametrize("scheduler", ["local", "given"])
def test_the_bar_counts_the_listings_as_they_are_done(
        client, archive, tmp_path, monkeypatch, bar, scheduler):
    """tqdm's bar when it is installed, the module's own line otherwise."""
    if bar == "tqdm":
        pytest.importorskip("tqdm")
    else:
        monkeypatch.setitem(sys.modules, "tqdm", None)  # import fails
    root, relatives = archive
    stream = io.StringIO()
    monkeypatch.setattr(sys, "stderr", stream)
    options = {"client": client} if scheduler == "given" else {}
    msgdecode.dask.decode_archive(str(root / "**" / "*.txt"), tmp_path / "t",
                                  progress=True, **options)
    written = stream.getvalue()
    assert written.startswith("\rdecode_archive: ")
    assert f"0/{len(relatives)}" in written
    assert f"{len(relatives)}/{len(relatives)}" in written
    assert ("it/s" not in written and "listing/s" in written) == (bar == "tqdm")
    assert ("listings, " in written) == (bar == "own line")


@pytest.mark.parametrize("progress", ["yes", 1, 0.0])
def test_decode_archive_refuses_another_progress_value(archive, tmp_path,
                                                       progress):
    with pytest.raises(TypeError, match="progress must be True, False or "
                                        "None"):
        msgdecode.dask.decode_archive(readable(archive), tmp_path / "o",
                                      progress=progress)
    assert not (tmp_path / "o").exists()


def read_on_a_thread_pool(paths):
    """The docs' recipe: the listings read on 8 threads, stopped on
    Ctrl-C."""
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        try:
            return list(pool.map(
                lambda path: msgdecode.read_listing(path, threads=1), paths))
        except KeyboardInterrupt:
            pool.shutdown(wait=False, cancel_futures=True)
            msgdecode.cancel_all()
            raise


def has_reader(fifo):
    """Whether a reader holds (or waits to open) the FIFO. The open that
    asks lets a waiting reader in, which then reads the end of the file."""
    try:
        os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
    except OSError as error:
        if error.errno == errno.ENXIO:
            return False
        raise
    return True


@pytest.mark.parametrize("call", [
    lambda paths, out: msgdecode.dask.decode_archive(paths, out),
    lambda paths, out: read_on_a_thread_pool(paths),
], ids=["decode_archive on the local scheduler", "thread pool"])
def test_ctrl_c_stops_every_listing_of_the_call(tmp_path, call):
    """Ctrl-C during the call raises KeyboardInterrupt, and the listings
    that threads of this process were reading (FIFOs no writer opens) are
    all closed soon after: no thread goes on reading."""
    fifos = [str(tmp_path / f"feed{number}.fifo") for number in range(3)]
    for fifo in fifos:
        os.mkfifo(fifo)

    def interrupt():
        time.sleep(0.3)
        os.kill(os.getpid(), signal.SIGINT)
    sender = threading.Thread(target=interrupt)
    sender.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            call(fifos, tmp_path / "tables")
    finally:
        sender.join()
    # A stop comes within 100 ms: a reader still there after far longer
    # would never go.
    time.sleep(1.5)
    assert [fifo for fifo in fifos if has_reader(fifo)] == []


def test_the_module_imports_and_draws_without_tqdm(tmp_path):
    script = (
        "import sys\n"
        "sys.modules['tqdm'] = None  # as if python3-tqdm were not installed\n"
        "import msgdecode.dask\n"
        f"msgdecode.dask.decode_archive({str(EXAMPLE)!r}, {str(tmp_path)!r},"
        " progress=True)\n")
    run = subprocess.run([sys.executable, "-c", script], capture_output=True,
                         text=True, check=False)
    assert run.returncode == 0, run.stderr
    assert "1/1 listings" in run.stderr
