#!/usr/bin/env python3
"""Installs the package the way its users do and checks what they get.

From a copy of the checkout's files (those git lists, as they are in the
working tree: nothing built), in a new virtual environment made from
Debian's python3 with --system-site-packages (numpy is Debian's):

    pip install --no-build-isolation --no-index ./python

then imports zobekrun from outside the copy and checks the ARL of the EWMA
chart with lambda 0.1 and k 2.701046151 (370 and 9.735380938 within 1e-9
relative, and the same doubles as the tool's), the release against the
tool's, and the module file inside the package. With --wheel it also makes the sdist and the wheel with
python3 -m build --no-isolation and checks that the wheel holds the module
file and the extension.

    check_pip_install.py --tool build/default/zobekrun SOURCE_DIR WORK_DIR [--wheel]
"""

import argparse
import os
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

CHECK = """
import sys, zobekrun as z
r = z.arl(z.Ewma(0.1, 2.701046151), [0, 1])
print(r.value)
assert abs(r.value[0] - 370) <= 1e-9 * 370 and abs(r.value[1] - 9.735380938) <= 1e-9 * 9.735380938, r.value
m = z.Module()
assert m.path.is_file() and m.path.parent.parent == __import__("pathlib").Path(z.__file__).parent, m.path
assert (m.ewmaarl(0, 0.1, 2.701046151).rc == 0).all()
print(" ".join(repr(float(v)) for v in r.value))
print(z.__version__)
"""


def run(*args, **kw):
    print("+", " ".join(map(str, args)), flush=True)
    return subprocess.run(list(map(str, args)), check=True, **kw)


def main() -> int:
    p = argparse.ArgumentParser()
    p.add_argument("--tool", required=True)
    p.add_argument("--python", default="/usr/bin/python3")
    p.add_argument("--wheel", action="store_true")
    p.add_argument("source")
    p.add_argument("work")
    a = p.parse_args()
    source, work = Path(a.source).resolve(), Path(a.work).resolve()
    if not (source / ".git").exists():
        print("check_pip_install: the source is not a git checkout; nothing to copy", file=sys.stderr)
        return 77
    shutil.rmtree(work, ignore_errors=True)
    copy = work / "tree"
    listed = subprocess.run(["git", "-C", str(source), "ls-files", "-z"], check=True, capture_output=True).stdout
    for name in listed.decode().split("\0"):
        if name and (source / name).is_file():
            (copy / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source / name, copy / name)
    # The commit time for the module's identity, as in the checkout.
    env = dict(os.environ)
    env.setdefault("SOURCE_DATE_EPOCH", subprocess.run(["git", "-C", str(source), "log", "-1", "--format=%ct"],
                                                       check=True, capture_output=True, text=True).stdout.strip())
    env.pop("PYTHONPATH", None)
    venv = work / "venv"
    run(a.python, "-m", "venv", "--system-site-packages", venv)
    python = venv / "bin" / "python3"
    run(python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "./python", cwd=copy, env=env)
    done = run(python, "-c", CHECK, cwd=work, env=env, capture_output=True, text=True)
    print(done.stdout, end="")
    version = done.stdout.splitlines()[-1]
    # The installed extension's values are the tool's bits (its library was
    # compiled with the same options): the shortest round-trip texts agree.
    ours = done.stdout.splitlines()[-2].split()
    csv = subprocess.run([a.tool, "arl", "--lambda", "0.1", "--k", "2.701046151", "--shifts", "0,1", "--format",
                          "csv"], check=True, capture_output=True, text=True).stdout.splitlines()
    column = csv[0].split(",").index("arl")
    theirs = [repr(float(line.split(",")[column])) for line in csv[1:]]
    if ours != theirs:
        print(f"check_pip_install: the installed package gives {ours}, the tool {theirs}", file=sys.stderr)
        return 1
    tool = subprocess.run([a.tool, "--version"], check=True, capture_output=True, text=True).stdout.splitlines()[0]
    if tool != f"zobekrun {version}":
        print(f"check_pip_install: the package's release {version} is not the tool's ({tool})", file=sys.stderr)
        return 1
    if a.wheel:
        run(python, "-m", "build", "--no-isolation", "python", cwd=copy, env=env)
        wheels = list((copy / "python" / "dist").glob("zobekrun-*.whl"))
        if len(wheels) != 1:
            print(f"check_pip_install: expected one wheel, found {wheels}", file=sys.stderr)
            return 1
        names = zipfile.ZipFile(wheels[0]).namelist()
        for wanted in ("zobekrun/module/zobekrun.so", "zobekrun/py.typed", "zobekrun/__init__.py"):
            if wanted not in names:
                print(f"check_pip_install: the wheel has no {wanted}", file=sys.stderr)
                return 1
        if not any(n.startswith("zobekrun/_core.") and n.endswith(".so") for n in names):
            print("check_pip_install: the wheel has no extension", file=sys.stderr)
            return 1
        print(f"check_pip_install: {wheels[0].name} holds the module file and the extension")
    print("check_pip_install: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
