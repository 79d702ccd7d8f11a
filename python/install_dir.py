"""Prints where this Python looks for packages under the prefix given:
the folder of its search path (site-packages, or dist-packages on Debian)
that lies in the prefix's lib/, its user site when that lies there, else the
platlib of the prefix scheme, lib/python3.X/site-packages, which
PYTHONPATH then has to name.  cmake --install asks it."""

import os
import site
import sys
import sysconfig


def install_dir(prefix: str) -> str:
    prefix = os.path.abspath(prefix)
    searched = list(sys.path)
    if site.ENABLE_USER_SITE:
        searched.append(site.getusersitepackages())
    for folder in searched:
        folder = os.path.abspath(folder)
        inside = os.path.relpath(folder, prefix).split(os.sep)
        if inside[0] in ("lib", "lib64") and inside[-1] in ("site-packages", "dist-packages"):
            return folder
    return sysconfig.get_path("platlib", "posix_prefix", vars={"base": prefix, "platbase": prefix})


if __name__ == "__main__":
    print(install_dir(sys.argv[1]))
