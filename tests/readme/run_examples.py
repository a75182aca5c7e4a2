"""Runs the code blocks of README.md as written, on small generated files.

Usage: run_examples.py REPOSITORY [--keep]

The blocks are read from the README and run in its order (the set-up blocks
first) in one shell, so a failure names the README line of the block that
failed.  examples.py says how each block is run; fixtures.py makes the
inputs.  --keep leaves the work folder in place for a look afterwards.
"""

import argparse
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import fixtures  # noqa: E402
from examples import EXAMPLES  # noqa: E402

FENCE = re.compile(r"^```([\w+-]*)\s*$")
RUNS = {"setup", "shell", "python", "file", "skip"}


@dataclass
class Block:
    line: int  # of the opening fence, counted from 1
    lang: str
    text: str

    @property
    def first(self) -> str:
        return self.text.split("\n", 1)[0]


def read_blocks(readme: Path) -> list[Block]:
    blocks, current, lines = [], None, readme.read_text().split("\n")
    for number, line in enumerate(lines, 1):
        if current is None:
            match = FENCE.match(line)
            if match:
                current = Block(number, match.group(1), "")
                body = []
        elif line.startswith("```"):
            current.text = "\n".join(body)
            blocks.append(current)
            current = None
        else:
            body.append(line)
    if current is not None:
        raise SystemExit(f"README.md:{current.line}: the code block is never closed")
    return blocks


def match_entries(blocks: list[Block]) -> list[tuple[Block, dict]]:
    """Pairs every block with its entry; any block or entry left over is an error."""
    problems, pairs, used = [], [], set()
    by_first = {}
    for index, entry in enumerate(EXAMPLES):
        if entry.get("run") not in RUNS:
            problems.append(f"examples.py: entry {entry['first']!r} has run={entry.get('run')!r}")
        if entry.get("run") == "skip" and not entry.get("why"):
            problems.append(f"examples.py: skipped entry {entry['first']!r} says no why")
        if entry.get("run") == "file" and not entry.get("path"):
            problems.append(f"examples.py: file entry {entry['first']!r} has no path")
        if entry["first"] in by_first:
            problems.append(f"examples.py: two entries for {entry['first']!r}")
        by_first[entry["first"]] = index
    for block in blocks:
        index = by_first.get(block.first)
        if index is None:
            problems.append(f"README.md:{block.line}: no entry in tests/readme/examples.py for the "
                            f"{block.lang or 'unmarked'} block starting {block.first!r}")
            continue
        if index in used:
            problems.append(f"README.md:{block.line}: another block also starts {block.first!r}")
            continue
        entry = EXAMPLES[index]
        if entry["lang"] != block.lang:
            problems.append(f"README.md:{block.line}: the block is {block.lang!r}, its entry says {entry['lang']!r}")
        used.add(index)
        pairs.append((block, entry))
    # An entry may wait for a block that another line of work adds; it is
    # named, not failed.
    for index, entry in enumerate(EXAMPLES):
        if index not in used:
            print(f"note: examples.py: no README block starts {entry['first']!r}", file=sys.stderr)
    if problems:
        raise SystemExit("\n".join(problems))
    return pairs


def write_stand_in_python(folder: Path) -> None:
    """A `python3` that fails, first on the PATH, as on a machine whose first
    python3 is not the system's."""
    folder.mkdir(parents=True)
    for name in ("python3", "python"):
        path = folder / name
        path.write_text("#!/bin/sh\necho \"$0: not the Python the README's commands should use\" >&2\nexit 97\n")
        path.chmod(path.stat().st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


def script_for(pairs, repository: Path, work: Path, programs: Path) -> str:
    """One shell script that runs the blocks: set-up blocks first, then the rest,
    each in README order."""
    lines = [
        "set -euo pipefail",
        "readme_line=0",
        f"block_log={shlex.quote(str(programs / 'block.log'))}",
        # The trap runs inside the block's redirection: it writes to the
        # script's own standard error, kept as descriptor 3.
        "exec 3>&2",
        "trap 'cat \"$block_log\" >&3; echo \"README.md:$readme_line: this example failed\" >&3' ERR",
    ]
    ordered = [p for p in pairs if p[1]["run"] == "setup"] + [p for p in pairs if p[1]["run"] != "setup"]
    for block, entry in ordered:
        run = entry["run"]
        if run == "skip":
            continue
        if run == "file":
            target = work / entry["path"]
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_text(block.text + "\n")
            continue
        folder = repository if run == "setup" else work
        lines += [f"readme_line={block.line}", f"echo '== README.md:{block.line}: {block.first[:60]}'",
                  f"cd {shlex.quote(str(folder))}"]
        for created in entry.get("creates", []):
            lines.append(f"rm -f {shlex.quote(created)}")
        # The block's output is shown only when it fails; braces, not a
        # subshell, so that what it exports stays.
        lines.append("{")
        if run == "python":
            program = programs / f"readme-{block.line}.py"
            program.write_text(block.text + "\n")
            lines.append(f"\"$HOME/zefo-env/bin/python\" {shlex.quote(str(program))}")
        else:
            lines.append(block.text)
        lines.append('} >"$block_log" 2>&1')
        for created in entry.get("creates", []):
            lines.append(f"[ -s {shlex.quote(created)} ] || "
                         f"{{ echo 'README.md:{block.line}: {created} was not written' >&2; exit 1; }}")
    lines.append("echo '== every README example ran'")
    return "\n".join(lines) + "\n"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("repository", type=Path)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    repository = args.repository.resolve()

    pairs = match_entries(read_blocks(repository / "README.md"))
    scratch = Path(tempfile.mkdtemp(prefix="zefo-readme-"))
    try:
        home, work, programs, stand_in = (scratch / "home", scratch / "work", scratch / "programs",
                                          scratch / "first-on-path")
        for folder in (home, work, programs):
            folder.mkdir()
        write_stand_in_python(stand_in)
        needs = [name for _, entry in pairs if entry["run"] != "skip" for name in entry.get("needs", [])]
        os.environ.setdefault("ZEFO_TOOL", str(repository / "build" / "tools" / "zefo"))
        fixtures.make(needs, work)
        script = scratch / "examples.sh"
        script.write_text(script_for(pairs, repository, work, programs))
        environment = dict(os.environ, HOME=str(home), PATH=f"{stand_in}:{os.environ['PATH']}")
        for variable in ("PYTHONPATH", "VIRTUAL_ENV", "PKG_CONFIG_PATH", "CMAKE_PREFIX_PATH"):
            environment.pop(variable, None)
        result = subprocess.run(["bash", str(script)], env=environment, cwd=work)
        if args.keep or result.returncode != 0:
            print(f"work folder kept: {scratch}", file=sys.stderr)
            args.keep = True
        return result.returncode
    finally:
        if not args.keep:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
