"""Builds the _vorx_ng extension module with the project's CMake build.

The wheel carries _vorx_ng.abi3.so and, beside it, vorx_ng/libvorx-ng.so.2,
which the module finds through its run path $ORIGIN/vorx_ng.

VORXNG_JOBS sets the parallel build jobs (default: the cores this process may
use, as `nproc` counts them), as for the scripts in scripts/.
"""
import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def usable_cores():
    """The cores this process may run on (its affinity mask), like `nproc`."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0)) or 1
    return os.cpu_count() or 1


class CMakeModule(Extension):
    def __init__(self):
        super().__init__("_vorx_ng", sources=[], py_limited_api=True)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        tree = os.path.join(os.path.abspath(self.build_temp), "cmake")
        jobs = os.environ.get("VORXNG_JOBS") or str(usable_cores())
        subprocess.run(["cmake", "-S", ROOT, "-B", tree, "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DVORXNG_BUILD_TESTS=OFF",
                        "-DVORXNG_BUILD_BENCH=OFF", "-DVORXNG_BUILD_PYTHON=ON",
                        "-DVORXNG_PYTHON_EXECUTABLE=" + sys.executable], check=True)
        subprocess.run(["cmake", "--build", tree, "--target", "_vorx_ng", "-j", jobs],
                       check=True)
        built = os.path.join(tree, "python")
        target = os.path.abspath(self.get_ext_fullpath(ext.name))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(os.path.join(built, "_vorx_ng.abi3.so"), target)
        lib_dir = os.path.join(os.path.dirname(target), "vorx_ng")
        os.makedirs(lib_dir, exist_ok=True)
        shutil.copy2(os.path.join(built, "vorx_ng", "libvorx-ng.so.2"), lib_dir)


setup(ext_modules=[CMakeModule()], cmdclass={"build_ext": CMakeBuild})
