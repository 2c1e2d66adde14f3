#!/usr/bin/env python3
"""No room of the sources includes a header of a room it may not use.

Reads the quoted includes of the C++ sources under the given folder (the `src` folder, or a fixture
laid out like it) and checks them against the table of rules below. A rule names the files it holds
for (a folder), the headers they may not include (a folder or one header), and whether it also holds
through the project's headers those files include: the archive must not reach the jobs room by way of
a header of jobcenter/common or of its own either. Every include that breaks a rule is reported with
its file, line and the chain of headers that leads there.

Exit status: 0 when every include keeps to the rules, 1 when one does not.
"""

import argparse
import pathlib
import re
import sys
from dataclasses import dataclass

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


@dataclass(frozen=True)
class Rule:
    files: str      # the files the rule holds for: a folder below the root, ending in "/"
    forbidden: str  # a folder (ending in "/") or one header they may not include
    through_headers: bool
    why: str


RULES = (
    Rule("jobcenter/archive/", "jobcenter/jobs/", True,
         "the archive does not include jobs/; what both use lives in jobcenter/common"),
    Rule("ui/", "jobcenter/jobs/Job.h", False,
         "a job's status is in jobcenter/common/JobStatus.h; the window does not include the whole job"),
)


def forbids(rule, header):
    return header.startswith(rule.forbidden) if rule.forbidden.endswith("/") else header == rule.forbidden


class Sources:
    def __init__(self, root):
        self.root = root
        self.cache = {}

    def includes(self, name):
        """(line, header) for each quoted include of `name` that names a file below the root."""
        if name not in self.cache:
            found = []
            path = self.root / name
            if path.is_file():
                for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
                    match = INCLUDE.match(line)
                    if match and (self.root / match.group(1)).is_file():
                        found.append((number, match.group(1)))
            self.cache[name] = found
        return self.cache[name]

    def chain_to(self, header, rule):
        """The chain of headers from `header` to the first one the rule forbids, or None."""
        seen = set()
        pending = [[header]]
        while pending:
            chain = pending.pop(0)
            if forbids(rule, chain[-1]):
                return chain
            if not rule.through_headers or chain[-1] in seen:
                continue
            seen.add(chain[-1])
            pending.extend(chain + [included] for _, included in self.includes(chain[-1]))
        return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", type=pathlib.Path, help="the src folder, or a fixture laid out like it")
    arguments = parser.parse_args()

    sources = Sources(arguments.root)
    names = sorted(str(path.relative_to(arguments.root)) for path in arguments.root.rglob("*")
                   if path.suffix in (".cpp", ".h") and path.is_file())
    broken = 0
    for name in names:
        for rule in RULES:
            if not name.startswith(rule.files):
                continue
            for number, header in sources.includes(name):
                chain = sources.chain_to(header, rule)
                if chain is None:
                    continue
                broken += 1
                through = " through " + " -> ".join(chain[:-1]) if len(chain) > 1 else ""
                print(f"{name}:{number}: includes {chain[-1]}{through}: {rule.why}")
    print(f"{len(names)} files checked, {broken} includes across rooms")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
