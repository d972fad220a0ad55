"""The package's values are the C++ library's bit for bit: each is compared,
as a bit pattern, with what the tool of the same build prints in its CSV
records for the same chart (shortest round-trip numbers, so each field is
the double itself)."""

import struct

import numpy as np
import pytest

import zobekrun as z
from conftest import tool_records


def bits(x: float) -> int:
    return struct.unpack("<Q", struct.pack("<d", float(x)))[0]


def assert_same_bits(ours, theirs, what):
    """Each of ours has the bits of the tool's field; a missing field (empty)
    is a NaN of ours."""
    ours = [bits(v) for v in np.ravel(ours)]
    theirs = [bits(float(v)) if v != "" else bits(np.nan) for v in theirs]
    assert [f"{b:016x}" for b in ours] == [f"{b:016x}" for b in theirs], what


SHIFTS = [0.0, 0.5, 1.0, 2.5]

# (chart, the tool's options for it)
CHARTS = [
    (z.Ewma(0.1, 2.7), ["--lambda", "0.1", "--k", "2.7"]),
    (z.Ewma(0.03, 2.9, head_start=0.5), ["--lambda", "0.03", "--k", "2.9", "--head-start", "0.5"]),
    (z.Ewma(0.2, 2.6, sided="upper", barrier=-1.5, head_start=0.25),
     ["--lambda", "0.2", "--k", "2.6", "--sided", "upper", "--barrier", "-1.5", "--head-start", "0.25"]),
    (z.Ewma(0.15, 2.8, sided="lower", barrier=0.5), ["--lambda", "0.15", "--k", "2.8", "--sided", "lower",
                                                      "--barrier", "0.5"]),
    (z.Ewma(0.1, 2.7, steady_state=True), ["--lambda", "0.1", "--k", "2.7", "--steady-state"]),
    (z.Cusum(0.5, 4.0), ["--chart", "cusum", "--reference", "0.5", "--interval", "4"]),
    (z.Cusum(0.25, 8.0, sided="two", head_start=2.0),
     ["--chart", "cusum", "--reference", "0.25", "--interval", "8", "--sided", "two", "--head-start", "2"]),
    (z.Cusum(1.0, 2.5, steady_state=True), ["--chart", "cusum", "--reference", "1", "--interval", "2.5",
                                            "--steady-state"]),
    (z.Shewhart("1", 3.0), ["--chart", "shewhart", "--rules", "1", "--limit", "3"]),
    (z.Shewhart("1234", 3.2, steady_state=True), ["--chart", "shewhart", "--rules", "1234", "--limit", "3.2",
                                                  "--steady-state"]),
]


@pytest.mark.parametrize("chart,options", CHARTS, ids=[" ".join(o) for _, o in CHARTS])
def test_arl_is_the_tools(tool, chart, options):
    theirs = tool_records(tool, "arl", *options, "--shifts", ",".join(map(str, SHIFTS)), missing_ok=True)
    ours = z.arl(chart, SHIFTS)
    # The tool's word, without the details it adds after a colon.
    assert list(ours.status) == [r["status"].split(":")[0] for r in theirs]
    assert_same_bits(ours.value, [r["arl"] for r in theirs], "arl")
    assert_same_bits(np.where(ours.ok, ours.error, np.nan), [r["rel_err"] for r in theirs], "rel_err")
    assert [int(n) for n, ok in zip(ours.nodes, ours.ok) if ok] == [int(r["nodes"]) for r in theirs if r["nodes"]]


def test_a_coarser_accuracy_is_the_tools(tool):
    theirs = tool_records(tool, "arl", "--lambda", "0.05", "--k", "2.5", "--accuracy", "1e-6", "--shifts", "0,1")
    ours = z.arl(z.Ewma(0.05, 2.5), [0, 1], accuracy=1e-6)
    assert_same_bits(ours.value, [r["arl"] for r in theirs], "arl")


@pytest.mark.parametrize("chart,options", [CHARTS[0], CHARTS[2], CHARTS[5], CHARTS[9]],
                         ids=["ewma", "ewma upper", "cusum", "shewhart"])
def test_distribution_is_the_tools(tool, chart, options):
    theirs = tool_records(tool, "rl-dist", *options, "--upto", "40", "1")
    ours = z.rl_distribution(chart, 1.0, 40)
    assert_same_bits(ours.value, [r["cdf"] for r in theirs], "cdf")
    assert_same_bits(ours.survival, [r["survival"] for r in theirs], "survival")
    assert_same_bits([ours.mean], [theirs[0]["arl"]], "mean")
    assert_same_bits([ours.error], [theirs[0]["abs_err"]], "abs_err")


@pytest.mark.parametrize("chart,options", [CHARTS[0], CHARTS[4], CHARTS[6 - 1], CHARTS[8]],
                         ids=["ewma", "ewma steady", "cusum", "shewhart"])
def test_quantiles_are_the_tools(tool, chart, options):
    levels = [0.05, 0.5, 0.9, 0.99]
    theirs = tool_records(tool, "rl-dist", *options, "--quantile", ",".join(map(str, levels)), "0.5")
    ours = z.rl_quantiles(chart, 0.5, levels)
    assert [int(q) for q in ours.value] == [int(r["quantile"]) for r in theirs]
    assert_same_bits(ours.margin, [r["margin"] for r in theirs], "margin")
    assert_same_bits(ours.level_error, [r["abs_err"] for r in theirs], "abs_err")


DESIGNS = [
    ("ewma", {"lam": [0.05, 0.1, 0.3]}, ["--lambda", "0.05,0.1,0.3"]),
    ("ewma", {"lam": 0.1, "sided": "upper", "barrier": -2.0},
     ["--lambda", "0.1", "--sided", "upper", "--barrier", "-2"]),
    ("cusum", {"k": [0.25, 0.5]}, ["--chart", "cusum", "--reference", "0.25,0.5"]),
    ("shewhart", {"rules": "13"}, ["--chart", "shewhart", "--rules", "13"]),
]


@pytest.mark.parametrize("family,params,options", DESIGNS, ids=[" ".join(o) for _, _, o in DESIGNS])
def test_design_is_the_tools(tool, family, params, options):
    theirs = tool_records(tool, "design", "--arl0", "250", *options)
    ours = z.design(family, arl0=250, **params)
    column = {"ewma": "k", "cusum": "h", "shewhart": "limit"}[family]
    assert list(np.atleast_1d(ours.status)) == ["ok"] * len(theirs)
    assert_same_bits(ours.value, [r[column] for r in theirs], column)
    assert_same_bits(ours.arl0, [r["arl0"] for r in theirs], "arl0")
    assert_same_bits(ours.error, [r["arl0_rel_err"] for r in theirs], "arl0_rel_err")


@pytest.mark.parametrize("family,options,lam_column", [
    ("ewma", [], "lambda"),
    ("cusum", ["--chart", "cusum"], "reference"),
])
def test_optimal_is_the_tools(tool, family, options, lam_column):
    theirs = tool_records(tool, "design", *options, "--arl0", "500", "--optimal-for", "1.5")
    ours = z.optimal(family, arl0=500, shift=1.5)
    (row,) = theirs
    solved = {"ewma": "k", "cusum": "h"}[family]
    assert_same_bits([ours.value, ours.solved, ours.arl0, ours.arl, ours.error],
                     [row[lam_column], row[solved], row["arl0"], row["arl"], row["rel_err"]], "optimal")


def test_profile_with_a_design_is_the_tools(tool):
    theirs = tool_records(tool, "profile", "--arl0", "370", "--lambda", "0.05,0.2", "--shifts", "0:2:0.5")
    ours = z.profile(z.Ewma(lam=[0.05, 0.2]), np.arange(5) * 0.5, arl0=370)
    assert ours.value.shape == (2, 5)
    assert_same_bits(ours.chart.k, sorted({r["k"] for r in theirs}, key=lambda k: [x["k"] for x in theirs].index(k)),
                     "k")
    assert_same_bits(ours.value, [r["arl"] for r in theirs], "arl")


def test_values_within_the_independent_reference():
    # The committed reference of the two-sided EWMA chart (an independent
    # Nystrom solution on the Clenshaw-Curtis rule): every value within the
    # accuracy asked plus the reference's own error.
    rows = []
    for line in (pytest.importorskip("conftest").DATA_DIR / "ewma_accurate_reference.txt").read_text().splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split("#")[0].split()
        d, lam, k, z0, ref = (struct.unpack("<d", bytes.fromhex(f)[::-1])[0] for f in fields[:5])
        rows.append((d, lam, k, z0, ref, float(fields[5])))
    sample = rows[:: max(1, len(rows) // 60)]
    d, lam, k, z0, ref, err = (np.array(c) for c in zip(*sample))
    r = z.arl(z.Ewma(lam, k, head_start=z0), d, errors="raise")
    assert np.all(np.abs(r.value - ref) <= (1e-10 + err) * ref)
