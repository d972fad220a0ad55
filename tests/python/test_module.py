"""The reference host from Python: Module.ewmaarl is the module's EWMAARL
as ``zobekrun batch --exact`` calls it, bit for bit, on the committed table
of designs; info() is what ``zobekrun info`` reports; a bad module file is
refused with the host's message."""

import json
import struct

import numpy as np
import pytest

import zobekrun as z
from conftest import DATA_DIR, run_tool


def bits(x: float) -> int:
    return struct.unpack("<Q", struct.pack("<d", float(x)))[0]


def field_value(text: str) -> float:
    """A field of the table as batch reads it: a decimal or 0x and 16 hex
    digits (a bit pattern)."""
    if text.lower().startswith("0x") and len(text) == 18:
        return struct.unpack("<d", struct.pack("<Q", int(text, 16)))[0]
    return float(text)


@pytest.fixture(scope="module")
def exact_rows(tool):
    """batch --exact on the committed designs: its input fields and outputs."""
    done = run_tool(tool, "batch", "--exact", str(DATA_DIR / "batch_designs.csv"))
    lines = done.stdout.splitlines()
    assert lines[0] == "delta,lambda,k,arl,rc,flagged,fault"
    return [line.split(",") for line in lines[1:]]


def test_ewmaarl_is_batch_exact_bit_for_bit(exact_rows):
    args = np.array([[field_value(f) for f in row[:3]] for row in exact_rows])
    ours = z.Module().ewmaarl(args[:, 0], args[:, 1], args[:, 2])
    assert len(exact_rows) > 2900
    for i, row in enumerate(exact_rows):
        arl, rc, flagged, fault = row[3:7]
        if rc == "fault":
            assert (ours.rc[i], f"0x{ours.fault[i]:08X}") == (-1, fault), row
            continue
        assert (ours.rc[i], ours.flagged[i], ours.fault[i]) == (int(rc), int(flagged), 0), row
        if arl == ".":
            # batch writes a missing result (the host's missing value) as '.'.
            assert np.isnan(ours.value[i]), row
        else:
            assert f"{bits(ours.value[i]):016x}" == f"{bits(float(arl)):016x}", row


def test_ewmaarl_broadcasts_and_threads_agree():
    m = z.Module()
    lam = np.linspace(0.05, 1.0, 40)
    one = m.ewmaarl(np.array([[0.0], [1.0], [2.0]]), lam, 2.8, threads=1)
    many = m.ewmaarl(np.array([[0.0], [1.0], [2.0]]), lam, 2.8, threads=4)
    assert one.value.shape == (3, 40)
    assert one.value.tobytes() == many.value.tobytes()
    assert (one.rc == z._core.RC_OK).all()


def test_info_is_what_the_tool_reports(tool):
    m = z.Module()
    done = run_tool(tool, "info", "--module", str(m.path), "--format", "json")
    assert done.returncode == 0, done.stderr
    theirs = {r["key"]: r["value"] for r in json.loads(done.stdout)}
    ours = m.info()
    quoted = lambda text: json.dumps(text)  # the tool quotes texts; none here needs an escape
    assert quoted(ours["image"]["tag"]) == theirs["image.tag"]
    assert quoted(ours["image"]["short_release"]) == theirs["image.short_release"]
    assert quoted(ours["image"]["build_date"]) == theirs["image.build_date"]
    assert f"0x{ours['image']['magic']:08X}" == theirs["image.magic"]
    assert quoted(ours["record"]["name"]) == theirs["record.name"]
    assert str(ours["version"]["build_time"]) == theirs["version.slot_03"]
    assert ours["version"]["build_time_utc"] == theirs["version.build_time_utc"]
    assert [f["name"] for f in ours["catalogue"]] == ["EWMAARL"]
    assert f"module+0x{ours['catalogue'][0]['entry']:x}" == theirs["catalogue.function_0.entry"]


def test_the_shipped_module_is_found_and_named():
    m = z.Module()
    assert m.path == z.shipped_module() and m.path.is_file()
    assert m.info()["path"] == str(m.path)


def test_bad_module_files_are_refused(tmp_path):
    text = tmp_path / "not-a-module.so"
    text.write_text("just text\n")
    cases = [
        (tmp_path / "missing.so", "missing.so"),
        (text, "not-a-module.so"),
        (tmp_path, str(tmp_path)),
    ]
    for path, named in cases:
        with pytest.raises(ValueError, match="module file") as caught:
            z.Module(path)
        assert named in str(caught.value)


# A program that sets a SIGFPE handler of its own after the guard's (a
# Python handler, or faulthandler) keeps it, and a trapping call still comes
# back as a fault: the handler is displaced only while the call runs. Without
# that, faulthandler ended the process and a Python handler made the trap
# repeat for ever; hence a child process with a time limit.
HANDLER_CHILD = """
import faulthandler, signal, sys
import zobekrun as z
m = z.Module()
assert m.ewmaarl(1e308, 0.5, 3).rc == -1
mine = lambda *args: None
if sys.argv[1] == "signal":
    signal.signal(signal.SIGFPE, mine)
else:
    faulthandler.enable()
r = m.ewmaarl([1e308, 0.0], 0.5, 3, threads=2)
assert r.rc.tolist() == [-1, 0] and r.fault[0] == 0xC0000091, r
assert z.arl(z.Ewma(0.1, 2.7), 0).status == "ok"
if sys.argv[1] == "signal":
    assert signal.getsignal(signal.SIGFPE) is mine
print("ok")
"""


@pytest.mark.parametrize("handler", ["signal", "faulthandler"])
def test_a_handler_set_after_the_guard_stays_and_faults_still_come_back(handler):
    import os
    import subprocess
    import sys

    done = subprocess.run([sys.executable, "-c", HANDLER_CHILD, handler], capture_output=True, text=True,
                          timeout=30, env=dict(os.environ))
    assert (done.returncode, done.stdout) == (0, "ok\n"), done.stderr
