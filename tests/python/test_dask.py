"""msgdecode.dask on a LocalCluster of two worker processes: eight listings,
one on which msgdecode stops, two of the same name in different folders."""

import os
import shutil

import pandas as pd
import pytest
from distributed import Client, LocalCluster

import msgdecode
import msgdecode.dask
from conftest import EXAMPLE, run_msgdecode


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
