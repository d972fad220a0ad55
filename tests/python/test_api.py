"""Broadcasting, threads, statuses and errors of the package's functions,
and its version."""

import numpy as np
import pytest

import zobekrun as z
from conftest import run_tool


@pytest.mark.parametrize("chart,delta,shape", [
    (z.Ewma(0.1, 2.7), 0.0, ()),
    (z.Ewma(0.1, 2.7), [0.0, 1.0, 2.0], (3,)),
    (z.Ewma([0.05, 0.1], 2.7), [[0.0], [1.0], [2.0]], (3, 2)),
    (z.Ewma(0.1, [[2.5], [3.0]], head_start=[0.0, 0.5, 1.0]), 1.0, (2, 3)),
    (z.Cusum([0.25, 0.5], 4.0), np.zeros((2, 1, 2)), (2, 1, 2)),
    (z.Shewhart("12", [2.8, 3.0, 3.2]), 0.5, (3,)),
])
def test_arl_broadcasts_delta_with_the_parameters(chart, delta, shape):
    r = z.arl(chart, delta)
    for a in (r.value, r.error, r.status, r.nodes, r.code):
        assert a.shape == shape
    assert r.ok.all()
    # Each element is the value of its own scalar call.
    params = {n: np.broadcast_to(a, shape) for n, a in chart.parameters().items()}
    d = np.broadcast_to(np.asarray(delta, dtype=float), shape)
    for index in np.ndindex(*shape):
        one = z.arl(chart.with_parameters(**{n: float(a[index]) for n, a in params.items()}), float(d[index]))
        assert one.value.tobytes() == r.value[index].tobytes()


def test_distribution_quantiles_and_profile_shapes():
    chart = z.Ewma([0.05, 0.1, 0.2], 2.8)
    assert z.rl_distribution(chart, 1.0, 25).value.shape == (3, 25)
    q = z.rl_quantiles(chart, [[0.0], [1.0]], [0.1, 0.5, 0.9])
    assert q.value.shape == (2, 3, 3) and q.error.shape == (2, 3)
    assert (np.diff(q.value, axis=-1) >= 0).all()
    assert z.rl_quantiles(chart, 1.0, 0.5).value.shape == (3,)
    p = z.profile(chart)
    assert p.value.shape == (3, 13) and p.delta.tolist() == [0.25 * i for i in range(13)]
    d = z.design("cusum", arl0=[[200.0], [500.0]], k=[0.25, 0.5, 1.0])
    assert d.value.shape == (2, 3) and d.ok.all()
    assert (d.value[1] > d.value[0]).all()


@pytest.mark.parametrize("call", [
    lambda t: z.arl(z.Ewma(np.linspace(0.02, 0.5, 24), 2.8), [[0.0], [1.5]], threads=t).value,
    lambda t: z.rl_distribution(z.Cusum(0.5, np.linspace(3, 5, 8)), 0.5, 60, threads=t).survival,
    lambda t: z.rl_quantiles(z.Ewma(0.1, np.linspace(2.5, 3, 8)), 1.0, [0.5, 0.95], threads=t).margin,
    lambda t: z.design("ewma", arl0=370, lam=np.linspace(0.05, 0.5, 8), threads=t).value,
    lambda t: z.optimal("ewma", arl0=[200, 370], shift=1.0, threads=t).value,
], ids=["arl", "rl_distribution", "rl_quantiles", "design", "optimal"])
def test_threads_give_the_same_arrays(call):
    one = call(1)
    assert one.tobytes() == call(4).tobytes() == call(None).tobytes()


def test_values_outside_the_domain_are_statuses():
    r = z.arl(z.Ewma([0.0, 0.1, 2.0], 2.7), [0.0, 2000.0, 0.0])
    assert r.status.tolist() == ["invalid argument"] * 3
    assert np.isnan(r.value).all()
    r = z.arl(z.Ewma(0.1, 2.7), [np.nan, np.inf])
    assert r.status.tolist() == ["invalid argument"] * 2
    r = z.arl(z.Ewma(0.1, [2.7, -1.0]), 0.0)
    assert r.status.tolist() == ["ok", "invalid argument"]
    assert np.isfinite(r.value[0]) and np.isnan(r.value[1])
    q = z.rl_quantiles(z.Cusum(0.5, 4.0, sided="two"), 0.0, 0.5)
    assert q.status == "invalid argument" and np.isnan(q.value)


@pytest.mark.parametrize("call,message", [
    (lambda: z.arl(z.Ewma(0.0, 2.7), 0, errors="raise"), r"lam needs 2\^-20 <= lam <= 1 .*not 0$"),
    (lambda: z.arl(z.Ewma(0.1, [2.7, 0.0]), 0, errors="raise"), r"k needs 0 < k <= 1024, not 0$"),
    (lambda: z.arl(z.Ewma(0.1, 2.7), [0, 1e4], errors="raise"), r"delta needs -1024 <= delta <= 1024, not 10000$"),
    (lambda: z.arl(z.Ewma(0.1, 2.7, head_start=3.0), 0, errors="raise"), r"head_start needs -k <= z0 <= k, not 3$"),
    (lambda: z.arl(z.Ewma(0.1, 2.7, sided="upper", barrier=1.0), 0, errors="raise"),
     r"barrier needs zr <= 0 for an upper chart, not 1$"),
    (lambda: z.arl(z.Cusum(0.5, 4.0, head_start=4.0), 0, errors="raise"), r"head_start needs 0 <= s < h, not 4$"),
    (lambda: z.arl(z.Cusum(-1.0, 4.0), 0, errors="raise"), r"k needs 0 <= k <= 1024 .*not -1$"),
    (lambda: z.arl(z.Shewhart("1", 40.0), 0, errors="raise"), r"limit needs 0 < c <= 37.5, not 40$"),
    (lambda: z.arl(z.Ewma(0.1, 2.7), 0, accuracy=1e-16, errors="raise"), r"accuracy needs 1e-14 <= accuracy < 1"),
    (lambda: z.rl_quantiles(z.Ewma(0.1, 2.7), 0, [0.5, 1.0], errors="raise"), r"alpha needs 0 < alpha < 1, not 1$"),
    (lambda: z.design("ewma", arl0=1.0, lam=0.1, errors="raise"), r"arl0 needs arl0 > 1, not 1$"),
    (lambda: z.arl(z.Ewma(0.15, 2.8, sided="lower", barrier=0.5), 2.5, errors="raise"),
     r"^arl: no agreement to the accuracy .*delta 2.5, lam 0.15"),
    (lambda: z.rl_distribution(z.Ewma(0.1, 2.7), 0, 0), r"n needs n >= 1, not 0$"),
    (lambda: z.arl(z.Ewma(0.1, 2.7), 0, errors="loud"), r"errors needs 'status' or 'raise'"),
    (lambda: z.arl(z.Ewma(0.1, 2.7), 0, threads=0), r"threads needs 1 <= threads <= 256 \(or None\), not 0$"),
    (lambda: z.Module().ewmaarl(0, 0.1, 2.7, threads=1000), r"threads needs 1 <= threads <= 256"),
    (lambda: z.arl(z.Ewma(0.1, 2.7), np.nan, errors="raise"), r"delta needs -1024 <= delta <= 1024, not nan$"),
    (lambda: z.Ewma(0.1, 2.7, sided="both"), r"sided needs two, upper or lower, not 'both'"),
    (lambda: z.Shewhart("125"), r"rules needs a non-empty set of the digits 1 to 4"),
    (lambda: z.design("xbar", arl0=370), r"chart_family needs ewma, cusum or shewhart, not 'xbar'"),
    (lambda: z.optimal("shewhart", arl0=370, shift=1.0), r"the shewhart chart has no parameter to optimise"),
])
def test_errors_raise_naming_the_parameter_and_its_range(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_a_design_not_found_says_why():
    # Rule 4 alone signals eight points in a row on one side every 255
    # points in control, whatever the limit.
    d = z.design("shewhart", arl0=1000, rules="4")
    assert d.status == "not found" and np.isnan(d.value) and d.why != ""
    with pytest.raises(ValueError, match="design: no limit found for arl0 1000: "):
        z.design("shewhart", arl0=1000, rules="4", errors="raise")


def test_version_is_the_tools(tool):
    done = run_tool(tool, "--version")
    assert done.stdout.splitlines()[0] == f"zobekrun {z.__version__}"


# An interrupt (Ctrl-C) ends a long call soon, as KeyboardInterrupt, and the
# package works afterwards. Each call here would take tens of seconds on one
# thread; the child is told to stop a moment after it has begun.
INTERRUPT_CHILD = """
import sys, time
import numpy as np
import zobekrun as z
calls = {
    "arl": lambda: z.arl(z.Ewma(np.full(400000, 0.05), 2.9), 1.0, threads=1),
    "design": lambda: z.design("ewma", arl0=np.linspace(300, 400, 20000), lam=0.05, threads=1),
    "rl_distribution": lambda: z.rl_distribution(z.Ewma(0.001, 3.0), 0.0, 2000000, threads=1),
}
print("begun", flush=True)
start = time.monotonic()
try:
    calls[sys.argv[1]]()
    print("not interrupted")
except KeyboardInterrupt:
    print(f"interrupted {time.monotonic() - start:.1f}")
assert z.arl(z.Ewma(0.1, 2.7), 0).status == "ok"
"""


@pytest.mark.parametrize("call", ["arl", "design", "rl_distribution"])
def test_an_interrupt_ends_a_long_call(call):
    import signal
    import subprocess
    import sys
    import time

    child = subprocess.Popen([sys.executable, "-c", INTERRUPT_CHILD, call], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    assert child.stdout.readline() == "begun\n"
    time.sleep(0.5)
    asked = time.monotonic()
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=60)
    took = time.monotonic() - asked
    assert child.returncode == 0, err
    assert out.startswith("interrupted"), out
    assert took < 5.0, took
