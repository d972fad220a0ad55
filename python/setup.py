"""Builds the package zobekrun: setuptools, whose build_ext step runs the
tree's own CMake (python/CMakeLists.txt), so that the library inside the
extension is compiled with the tree's exact-arithmetic options
(cmake/compiler.cmake) and the module file beside it is the tree's own.

From a checkout the tree is the parent folder; an sdist carries a copy of it
in tree/ (with the commit time as SOURCE_DATE_EPOCH, so that the module's
identity records are those of the commit). Offline, on Debian's tools:

    pip install --no-build-isolation --no-index ./python
    python3 -m build --no-isolation python

ZBK_JOBS=N limits the parallel compile jobs (default: all processors).
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

HERE = Path(__file__).resolve().parent
EPOCH_FILE = "SOURCE_DATE_EPOCH"


def source_tree() -> Path:
    copy = HERE / "tree"
    return copy if (copy / "CMakeLists.txt").is_file() else HERE.parent


def tree_version() -> str:
    """The project version of the tree's CMakeLists.txt: the release of the
    tool, which the extension also reports as zobekrun.__version__."""
    text = (source_tree() / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(\s*zobekrun\s+VERSION\s+([0-9.]+)", text)
    if not found:
        raise RuntimeError("no project(zobekrun VERSION ...) in the tree's CMakeLists.txt")
    return found.group(1)


class cmake_build_ext(build_ext):
    """Configures python/CMakeLists.txt (which adds the tree) and builds the
    extension and the module file straight into the package folder."""

    def build_extension(self, ext: Extension) -> None:
        package_dir = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        build_dir = Path(self.build_temp).resolve() / "cmake"
        env = dict(os.environ)
        epoch = source_tree() / EPOCH_FILE
        if not env.get("SOURCE_DATE_EPOCH") and epoch.is_file():
            env["SOURCE_DATE_EPOCH"] = epoch.read_text(encoding="ascii").strip()
        configure = ["cmake", "-S", str(HERE), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                     f"-DPython_EXECUTABLE={sys.executable}", f"-DZOBEKRUN_TREE={source_tree()}",
                     f"-DZOBEKRUN_PYTHON_OUTPUT={package_dir}"]
        if shutil.which("ninja") and not (build_dir / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        jobs = env.get("ZBK_JOBS") or str(os.cpu_count() or 1)
        subprocess.check_call(configure, env=env)
        subprocess.check_call(["cmake", "--build", str(build_dir), "--target", "zobekrun_python", "-j", jobs], env=env)


class tree_sdist(sdist):
    """An sdist that carries the tree beside the package (tree/: the files
    git tracks, python/ left out), and the commit time."""

    def make_release_tree(self, base_dir: str, files) -> None:
        super().make_release_tree(base_dir, files)
        root = HERE.parent
        target = Path(base_dir) / "tree"
        for name in tree_files(root):
            (target / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(root / name, target / name)
        epoch = os.environ.get("SOURCE_DATE_EPOCH") or git_output(root, "log", "-1", "--format=%ct")
        if epoch:
            (target / EPOCH_FILE).write_text(epoch + "\n", encoding="ascii")


def git_output(root: Path, *args: str) -> str:
    """What git says in the tree, or "" where the tree is no checkout."""
    try:
        done = subprocess.run(["git", "-C", str(root), *args], capture_output=True, check=False)
    except OSError:
        return ""
    return done.stdout.decode("utf-8").strip("\n") if done.returncode == 0 else ""


def tree_files(root: Path):
    """The tree's files for an sdist, python/ left out: those git tracks in
    a checkout, otherwise every file but build products and caches."""
    listed = git_output(root, "ls-files", "-z")
    if listed:
        names = [n for n in listed.split("\0") if n]
    else:
        skip = {".git", "build", "dist", "__pycache__"}
        names = [str(f.relative_to(root)) for f in sorted(root.rglob("*"))
                 if f.is_file() and not skip.intersection(f.relative_to(root).parts)
                 and not f.relative_to(root).parts[0].startswith("build")]
    return [n for n in names if not n.startswith("python/") and (root / n).is_file()]

setup(
    version=tree_version(),
    ext_modules=[Extension("zobekrun._core", sources=[])],
    cmdclass={"build_ext": cmake_build_ext, "sdist": tree_sdist},
)
