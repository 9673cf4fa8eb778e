"""msgdecode.dask on a LocalCluster of two worker processes: eight listings,
one on which msgdecode stops, two of the same name in different folders."""

import os
import shutil
import subprocess

import pandas as pd
import pytest
from distributed import Client, LocalCluster

import msgdecode
import msgdecode.dask
from conftest import EXAMPLE, program, run_msgdecode


@pytest.fixture(scope="module")
def client():
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, \
            Client(cluster) as client:
        yield client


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


def test_decode_archive_reports_an_unreadable_listing(client, archive, tmp_path):
    root, relatives = archive
    paths = [root / relatives[0], root / "gone.txt"]
    summary = msgdecode.dask.decode_archive(paths, tmp_path / "t", client=client)
    assert summary["status"].tolist() == [0, 255]
    assert "OPEN(UNIT=1" in summary["diagnostic"][1]
    assert not os.path.exists(summary["table"][1])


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


def test_read_listings_one_partition_per_listing(client, archive):
    root, relatives = archive
    readable = [root / r for r in relatives if not r.endswith("stops.txt")]
    frames = msgdecode.dask.read_listings(readable, client=client)
    assert frames.npartitions == len(readable)
    assert list(frames.columns) == msgdecode.COLUMNS
    expected = pd.concat([msgdecode.read_listing(path) for path in readable],
                         ignore_index=True)
    pd.testing.assert_frame_equal(frames.compute().reset_index(drop=True),
                                  expected, check_like=False)
    with pytest.raises(msgdecode.DecodeError):
        msgdecode.dask.read_listings(root / "b" / "stops.txt",
                                     client=client).compute()


def test_decode_archive_makes_its_own_cluster(archive, tmp_path):
    root, relatives = archive
    summary = msgdecode.dask.decode_archive(root / "a" / "*.txt", tmp_path / "o")
    assert summary["messages"].tolist() == [12]
    assert (tmp_path / "o" / "x.txt.table").exists()
