#!/usr/bin/env python3
"""Fails on an include that runs up the layers of the tree's top-level folders.

The layers, bottom first: common/ (the support library and the emitter, reached as "Utilities/"
and "x86emitter/"), SystemBase/, core/, x86/, System/, gui/. A file may include headers of its
own layer and of the layers below it. The plugin interface headers sit below everything, so that
every layer can speak to a plugin; the plugins themselves include nothing but them and their own
folder. tests/, bench/, fuzz/ and tools/ stand above the layers and are not checked.
"""
import argparse
import os
import re
import sys

LAYERS = ["common", "SystemBase", "core", "x86", "System", "gui"]
# The include prefix by which each folder's headers are reached.
PREFIXES = {
    "Utilities/": "common",
    "x86emitter/": "common",
    "SystemBase/": "SystemBase",
    "core/": "core",
    "x86/": "x86",
    "System/": "System",
    "gui/": "gui",
    "plugins/": "plugins",
}
PLUGIN_INTERFACE = {"plugins/PluginInterface.h", "plugins/FreezeState.h"}
SOURCE_ENDINGS = (".cpp", ".h", ".inc", ".S", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(include):
    for prefix, folder in PREFIXES.items():
        if include.startswith(prefix):
            return folder
    return None


def upward(folder, include):
    """Why the include runs up from a file in folder, or None when it is allowed."""
    target = folder_of(include)
    if target is None:
        return None
    if include in PLUGIN_INTERFACE:
        return None
    if folder == "plugins" or target == "plugins":
        return None if folder == target else "only the plugin interface headers cross to and from plugins/"
    if LAYERS.index(target) > LAYERS.index(folder):
        return "%s sits above %s" % (target, folder)
    return None


def check(root):
    faults = []
    for folder in LAYERS + ["plugins"]:
        top = os.path.join(root, folder)
        for directory, subfolders, files in os.walk(top):
            subfolders.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        reason = upward(folder, match.group(1))
                        if reason:
                            faults.append("%s:%d: includes %s (%s)" % (
                                os.path.relpath(path, root), number, match.group(1), reason))
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", help="the tree's top folder")
    root = parser.parse_args().root
    if not os.path.isdir(root):
        print("no such folder: %s" % root, file=sys.stderr)
        return 2
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print("%d includes run up the layers" % len(faults))
        return 1
    print("no include runs up the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
