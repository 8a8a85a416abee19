# SPDX-License-Identifier: Apache-2.0
"""Builds the extension module g722._g722 with the project's own CMake build (the library's
source list lives there, once), then packages it with the Python files."""
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
# The source tree: the folder above this one, or G722_SOURCE_DIR when the package is built from a
# copy (scripts/python-install.sh builds from one, so that nothing is written into the checkout).
ROOT = pathlib.Path(os.environ.get("G722_SOURCE_DIR") or HERE.parent).resolve()


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        if not (ROOT / "interface" / "g722_api.h").is_file():
            raise RuntimeError(f"{ROOT} is not the g722 source tree; install with "
                               "'pip install --no-build-isolation ./python' from a checkout")
        import pybind11

        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
             "-DG722_BUILD_TESTS=OFF", "-DG722_BUILD_CLI=OFF", "-DG722_BUILD_BENCH=OFF",
             "-DG722_BUILD_PYTHON=ON", f"-DPython_EXECUTABLE={sys.executable}",
             f"-Dpybind11_DIR={pybind11.get_cmake_dir()}"],
            check=True, stdout=subprocess.DEVNULL)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        subprocess.run(["cmake", "--build", str(build), "--target", "g722_python", "-j", jobs],
                       check=True)
        built = build / "python" / self.get_ext_filename(ext.name)
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


def project_version() -> str:
    """The version of the project() call in the top-level CMakeLists.txt: one place for it."""
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(g722\s+VERSION\s+([0-9.]+)", text)
    if not found:
        raise RuntimeError(f"no project version in {ROOT / 'CMakeLists.txt'}")
    return found.group(1)


setup(version=project_version(), ext_modules=[Extension("g722._g722", sources=[])], cmdclass={"build_ext": CMakeBuild})
