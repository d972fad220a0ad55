"""Fixtures of the package's tests: the tool of the same build and the
committed tables. ctest sets ZOBEKRUN_TOOL, ZOBEKRUN_SOURCE_DIR and
PYTHONPATH (the package staged in <build>/python)."""

import csv
import io
import os
import subprocess
from pathlib import Path
from typing import Dict, List

import pytest

SOURCE_DIR = Path(os.environ.get("ZOBEKRUN_SOURCE_DIR", Path(__file__).resolve().parents[2]))
DATA_DIR = SOURCE_DIR / "tests" / "data"


@pytest.fixture(scope="session")
def tool() -> str:
    path = os.environ.get("ZOBEKRUN_TOOL")
    if not path:
        pytest.skip("ZOBEKRUN_TOOL names no tool (ctest sets it)")
    return path


def run_tool(tool: str, *args: str, input_text: str = None) -> subprocess.CompletedProcess:
    return subprocess.run([tool, *args], input=input_text, capture_output=True, text=True, check=False)


def tool_records(tool: str, *args: str, missing_ok: bool = False) -> List[Dict[str, str]]:
    """The CSV records of one command of the tool, which must succeed (with
    missing_ok, it may also end with status 3: some value is missing)."""
    done = run_tool(tool, *args, "--format", "csv")
    assert done.returncode in ((0, 3) if missing_ok else (0,)), done.stderr
    return list(csv.DictReader(io.StringIO(done.stdout)))
