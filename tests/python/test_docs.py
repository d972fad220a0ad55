"""docs/python.md runs as written: its python blocks in order, in one
namespace, each one's standard output equal to the text block after it
(where there is one). The plot block needs matplotlib; without it that block
alone is left out."""

import contextlib
import importlib.util
import io
import re


from conftest import SOURCE_DIR

BLOCK = re.compile(r"^```(\w+)\n(.*?)^```\n", re.S | re.M)


def blocks():
    text = (SOURCE_DIR / "docs" / "python.md").read_text(encoding="utf-8")
    found = [(m.group(1), m.group(2)) for m in BLOCK.finditer(text)]
    for i, (kind, body) in enumerate(found):
        if kind == "python":
            after = found[i + 1] if i + 1 < len(found) else ("", "")
            yield body, after[1] if after[0] == "text" else None


def test_the_worked_example_runs_and_prints_what_the_page_shows(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    plotting = importlib.util.find_spec("matplotlib") is not None
    namespace = {}
    ran = 0
    for code, shown in blocks():
        if "matplotlib" in code and not plotting:
            continue
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            exec(compile(code, "docs/python.md", "exec"), namespace)
        ran += 1
        if shown is not None:
            assert out.getvalue() == shown, code
    assert ran >= 5
    if plotting:
        assert (tmp_path / "profile.png").stat().st_size > 1000
