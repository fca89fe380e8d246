#!/usr/bin/env python3
"""Checks that the application's folders include each other one way only.

Usage: check-include-order.py LAYERS APP_DIR

LAYERS lists the folders of APP_DIR bottom to top, one a line: the folder's
name, then what lives in it. A file in a folder may include headers of its
own folder and of folders listed below it. An include of a folder listed
above, or one that closes a loop between folders, is reported with its file
and line, as is a folder missing from LAYERS, and the check fails. Files
directly in APP_DIR (the entry point) sit above every folder and are not
checked.
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]app/([^/">]+)/[^">]*[">]')
SOURCE_SUFFIXES = ('.hpp', '.cpp', '.h')


def read_layers(path):
    folders = []
    with open(path, encoding='utf-8') as layers:
        for line in layers:
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            folders.append(line.split()[0].rstrip('/'))
    return folders


def includes_between_folders(app_dir):
    """(folder, file shown as app/…, line number, included folder, line text)."""
    found = []
    shown_root = os.path.basename(os.path.normpath(app_dir))
    for folder in sorted(os.listdir(app_dir)):
        if not os.path.isdir(os.path.join(app_dir, folder)):
            continue
        for directory, subfolders, files in os.walk(os.path.join(app_dir, folder)):
            subfolders.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                shown = os.path.join(shown_root, os.path.relpath(path, app_dir))
                with open(path, encoding='utf-8', errors='replace') as source:
                    for number, text in enumerate(source, start=1):
                        match = INCLUDE.match(text)
                        if match and match.group(1) != folder:
                            found.append((folder, shown, number, match.group(1), text.strip()))
    return found


def folder_loops(edges):
    """Every group of folders that reach each other, as one loop through them."""
    index, low, stack, on_stack, loops = {}, {}, [], set(), []

    def visit(folder):
        index[folder] = low[folder] = len(index)
        stack.append(folder)
        on_stack.add(folder)
        for target in sorted(edges.get(folder, ())):
            if target not in index:
                visit(target)
                low[folder] = min(low[folder], low[target])
            elif target in on_stack:
                low[folder] = min(low[folder], index[target])
        if low[folder] == index[folder]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == folder:
                    break
            if len(group) > 1:
                loops.append(loop_through(sorted(group), edges))

    for folder in sorted(edges):
        if folder not in index:
            visit(folder)
    return loops


def loop_through(group, edges):
    """A path from the group's first folder back to itself inside the group."""
    start, members = group[0], set(group)
    paths = {start: [start]}
    queue = [start]
    while queue:
        folder = queue.pop(0)
        for target in sorted(edges.get(folder, ())):
            if target == start:
                return paths[folder] + [start]
            if target in members and target not in paths:
                paths[target] = paths[folder] + [target]
                queue.append(target)
    return group + [start]


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    layers_path, app_dir = argv[1], argv[2]
    layers = read_layers(layers_path)
    rank = {folder: position for position, folder in enumerate(layers)}
    problems = []

    present = {name for name in os.listdir(app_dir) if os.path.isdir(os.path.join(app_dir, name))}
    for folder in sorted(present - set(rank)):
        problems.append(f'{folder}/ is not listed in {layers_path}: add it where it belongs')
    for folder in [name for name in layers if name not in present]:
        problems.append(f'{folder}/ is listed in {layers_path} but is not a folder of {app_dir}')

    includes = includes_between_folders(app_dir)
    edges, first_include = {}, {}
    for folder, shown, number, target, text in includes:
        edges.setdefault(folder, set()).add(target)
        first_include.setdefault((folder, target), f'{shown}:{number}')
        # An unlisted folder is reported once, above.
        if folder in rank and target in rank and rank[target] > rank[folder]:
            problems.append(f'{shown}:{number}: {text} reaches up from {folder}/ to {target}/, '
                            f'which is listed above it')

    for loop in folder_loops(edges):
        steps = ', '.join(first_include[(a, b)] for a, b in zip(loop, loop[1:]))
        problems.append(f'folders include each other in a loop: {" -> ".join(loop)} ({steps})')

    if problems:
        for problem in problems:
            print(problem)
        print(f'include order: {len(problems)} problem(s); the order, bottom to top, is in {layers_path}')
        return 1
    print(f'include order: {len(includes)} includes between {len(layers)} folders, none reaching up')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
