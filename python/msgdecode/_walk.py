"""The listings a glob pattern names, found by a walk that follows no folder
loop.

The pattern is matched as ``glob.glob(pattern, recursive=True)`` matches it:
one ``fnmatch`` pattern per path component, a name starting with '.' only
for a component that starts with '.', a component ``**`` for any depth of
folders (none included). Unlike glob, the walk never enters a folder that is
one of its own ancestors (same st_dev and st_ino), so that a link such as
``archive/b/c/loop -> ..`` neither repeats the listings above it nor makes
the walk grow without end:

    expand("archive/**/*.txt")  # each of archive's listings once
"""

import fnmatch
import os
import re

__all__ = ["expand", "has_magic"]

_MAGIC = re.compile(r"[*?[]")


def has_magic(text):
    """Whether `text` holds a wildcard: ``*``, ``?`` or ``[``."""
    return _MAGIC.search(text) is not None


def _identity(path):
    """(st_dev, st_ino) of the folder `path` ("" the current one), following
    links; None when it cannot be looked at."""
    try:
        status = os.stat(path or os.curdir)
    except OSError:
        return None
    return (status.st_dev, status.st_ino)


def _real_ancestors(path):
    """The identities of the folder `path` and of every folder above it on
    its real path: where a walk starting there has already been."""
    real = os.path.realpath(path or os.curdir)
    identities = set()
    while True:
        identity = _identity(real)
        if identity is not None:
            identities.add(identity)
        parent = os.path.dirname(real)
        if parent == real:
            return frozenset(identities)
        real = parent


def _entries(folder):
    """(name, is_folder) of every entry of `folder` ("" the current one); a
    link counts as what it points to. Nothing for a folder that cannot be
    listed, as glob gives nothing."""
    try:
        with os.scandir(folder or os.curdir) as entries:
            found = []
            for entry in entries:
                try:
                    is_folder = entry.is_dir()
                except OSError:
                    is_folder = False
                found.append((entry.name, is_folder))
            return found
    except OSError:
        return []


def _matches(name, component):
    if name.startswith(".") and not component.startswith("."):
        return False
    return fnmatch.fnmatch(name, component)


class _Walk:
    def __init__(self, folders_only):
        # A pattern ending with a separator names folders only, as in glob.
        self.folders_only = folders_only
        self.found = []

    def enter(self, path, ancestors):
        """The ancestors of a walk inside the folder `path`, or None when
        `path` is one of them (a folder loop) or cannot be looked at."""
        identity = _identity(path)
        if identity is None or identity in ancestors:
            return None
        return ancestors | {identity}

    def keep(self, path, is_folder):
        if is_folder or not self.folders_only:
            self.found.append(path)

    def match(self, folder, ancestors, components):
        """Matches `components` in `folder`, which the walk is inside of."""
        component, rest = components[0], components[1:]
        if component == "**":
            self.match_any_depth(folder, ancestors, rest)
        elif component == "..":
            # A step up: a walk starting again there.
            parent = os.path.join(folder, "..")
            if rest:
                self.match(parent, _real_ancestors(parent), rest)
            else:
                self.keep(parent, True)
        elif not has_magic(component):
            path = os.path.join(folder, component)
            if rest:
                inside = self.enter(path, ancestors)
                if inside is not None and os.path.isdir(path):
                    self.match(path, inside, rest)
            elif os.path.lexists(path):
                self.keep(path, os.path.isdir(path))
        else:
            for name, is_folder in sorted(_entries(folder)):
                if not _matches(name, component):
                    continue
                path = os.path.join(folder, name)
                if not rest:
                    self.keep(path, is_folder)
                elif is_folder:
                    inside = self.enter(path, ancestors)
                    if inside is not None:
                        self.match(path, inside, rest)

    def match_any_depth(self, folder, ancestors, rest):
        """``**``: `rest` matched in `folder` and in every folder below it
        that is not hidden and not a loop; with no `rest`, every entry."""
        if rest:
            self.match(folder, ancestors, rest)
        elif folder:
            self.keep(folder, True)
        for name, is_folder in sorted(_entries(folder)):
            if name.startswith("."):
                continue
            path = os.path.join(folder, name)
            if not rest:
                self.keep(path, is_folder)
            if is_folder:
                inside = self.enter(path, ancestors)
                if inside is not None:
                    self.match_any_depth(path, inside, rest)


def expand(pattern):
    """The paths matching the glob pattern `pattern` (str), sorted, each
    name once; a listing reached through a link to a folder may still come
    under two names (the caller compares real paths)."""
    folders_only = pattern.endswith(os.sep)
    components = [part for part in pattern.split(os.sep) if part]
    # "**/**" is "**".
    collapsed = []
    for component in components:
        if not (component == "**" and collapsed and collapsed[-1] == "**"):
            collapsed.append(component)
    start = os.sep if os.path.isabs(pattern) else ""
    # The components before the first wildcard name one folder: the walk
    # starts there, inside its real ancestors.
    first = next((i for i, part in enumerate(collapsed) if has_magic(part)),
                 len(collapsed))
    if first == len(collapsed):
        path = os.path.join(start, *collapsed) if collapsed else start
        return [path] if path and os.path.lexists(path) else []
    folder = os.path.join(start, *collapsed[:first]) if first else start
    if folder and not os.path.isdir(folder):
        return []
    walk = _Walk(folders_only)
    walk.match(folder, _real_ancestors(folder), collapsed[first:])
    return sorted(set(walk.found))
