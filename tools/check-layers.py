#!/usr/bin/env python3
"""Fails when an include points up the layers of the product code, or two folders of one layer
include each other. The layers, from the ground up:

  platform < geometry < net, screen, auth, input < rfb < server < ui < app, vtsctl

A folder's win32/ and posix/ backends belong to the folder. Usage: check-layers.py [ROOT]
"""
import os
import re
import sys

RANK = {
    'platform': 0, 'geometry': 1,
    'net': 2, 'screen': 2, 'auth': 2, 'input': 2,
    'rfb': 3, 'server': 4, 'ui': 5, 'app': 6, 'vtsctl': 6,
}
INCLUDE = re.compile(r'\s*#\s*include\s+"([^/"]+)/')


def violations(root):
    found = []
    for top in sorted(RANK):
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(('.cpp', '.h')):
                    continue
                path = os.path.join(folder, name)
                with open(path, errors='replace') as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match or match.group(1) not in RANK or match.group(1) == top:
                            continue
                        target = match.group(1)
                        if RANK[target] >= RANK[top]:
                            found.append('%s:%d: %s includes %s, a layer %s' % (
                                os.path.relpath(path, root), number, top, target,
                                'above' if RANK[target] > RANK[top] else 'beside it'))
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')
    found = violations(root)
    for line in found:
        print(line)
    if found:
        print('%d includes break the layering' % len(found))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
