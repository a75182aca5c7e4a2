"""Builds the extension with the repository's CMake build (only the targets
it needs), so that `pip install --no-build-isolation ./python` works offline
with Debian's setuptools, CMake and pybind11."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
REPOSITORY = HERE.parent


def project_version() -> str:
    text = (REPOSITORY / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*Zefo_obj\s+VERSION\s+([0-9.]+)", text)
    if not match:
        raise RuntimeError("cannot read the project version from CMakeLists.txt")
    return match.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        if not (REPOSITORY / "include" / "zefo_obj.h").exists():
            raise RuntimeError("the zefo package builds from inside the Zefo_obj repository (python/ next to src/)")
        build_dir = Path(self.build_temp).resolve() / "cmake"
        configuration = "Debug" if self.debug else "Release"
        jobs = str(min(os.cpu_count() or 2, 4))
        subprocess.run(["cmake", "-S", str(REPOSITORY), "-B", str(build_dir),
                        f"-DCMAKE_BUILD_TYPE={configuration}", "-DZEFO_BUILD_PYTHON=ON",
                        "-DZEFO_BUILD_TESTS=OFF", "-DZEFO_BUILD_TOOLS=OFF", "-DZEFO_BUILD_BENCH=OFF",
                        "-DZEFO_BUILD_FUZZ=OFF", f"-DPYTHON_EXECUTABLE={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "zefo_python", "-j", jobs], check=True)
        built = sorted((build_dir / "python" / "zefo").glob("_zefo*.so"))
        if not built:
            raise RuntimeError("the CMake build made no zefo._zefo module")
        destination = Path(self.get_ext_fullpath(ext.name))
        destination.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[-1], destination)


setup(
    version=project_version(),
    packages=["zefo"],
    package_data={"zefo": ["py.typed", "*.pyi"]},
    ext_modules=[Extension("zefo._zefo", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
