"""Builds the meps package with the project's CMake: the module, the reading
library, the filter and the host library, installed into the package by
CMake's "python" component. Needs what the project's build needs (scripts/install-deps.sh
native) and pybind11-dev; nothing is downloaded."""

import os
import pathlib
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

PROJECT = pathlib.Path(__file__).resolve().parent.parent


class CMakeBuild(build_ext):
    def build_extension(self, extension):
        package = pathlib.Path(self.get_ext_fullpath(extension.name)).resolve().parent
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.run(
            [
                "cmake", "-S", str(PROJECT), "-B", str(build), "-G", "Ninja",
                # The project's own build type: at -O3 GCC 12 warns falsely
                # in the filter, and warnings are errors.
                "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                "-DMEPS_BUILD_TESTS=OFF",
                "-DMEPS_BUILD_BENCHMARKS=OFF",
                f"-DPython_EXECUTABLE={sys.executable}",
                "-DMEPS_PYTHON_PACKAGE_DIR=meps",
            ],
            check=True,
        )
        jobs = str(os.cpu_count() or 2)
        subprocess.run(["cmake", "--build", str(build), "-j", jobs, "--target", "meps_python"], check=True)
        subprocess.run(
            ["cmake", "--install", str(build), "--component", "python", "--prefix", str(package.parent)],
            check=True,
        )


setup(
    packages=["meps"],
    ext_modules=[Extension("meps._meps", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
