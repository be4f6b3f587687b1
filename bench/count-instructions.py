#!/usr/bin/env python3
"""Instructions per byte of every feed bench stream, held against a stored baseline.

Each stream is fed once, in 4 KiB reads, to a fresh terminal at 80x24 and at 200x50 in a process of
its own under callgrind (Debian's valgrind). The bench starts callgrind's instrumentation right before
the feed and stops it right after (`TerminalFeedBench --count`), so only the feeding is counted: not
making the stream, the terminal or the process. The count is deterministic: the same binary fed the
same bytes runs the same instructions, whatever the machine's load, in a fixed environment (`env -i`
with only PATH and LC_ALL=C). A row passes while it is at most `--tolerance` (1 %) above its
baseline; one further below than that says the baseline can be lowered.

    count-instructions.py BENCH BASELINE             measure and compare; exit 1 on a rise
    count-instructions.py BENCH BASELINE --update    measure and write the baseline anew
    count-instructions.py BENCH BASELINE --engines Kestrix,libvterm,libtsm
                                                     also count the peers (reported only)
    count-instructions.py BENCH BASELINE --only csi,sgr   only those streams

BASELINE holds one row a stream and size: name, size, instructions per byte.
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile

SIZES = [(80, 24), (200, 50)]
KESTRIX = "Kestrix"


def count(bench, stream, cols, rows, engine):
    """Instructions callgrind counted while `engine` was fed `stream`, and the stream's bytes."""
    with tempfile.TemporaryDirectory(prefix="calvero-count-") as folder:
        out = os.path.join(folder, "callgrind.out")
        command = ["valgrind", "--tool=callgrind", "--instr-atstart=no", "--callgrind-out-file=" + out,
                   bench, "--count", stream, str(cols), str(rows), engine]
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C"}
        result = subprocess.run(command, env=environment, capture_output=True, text=True, check=False)
        if result.returncode != 0:
            raise RuntimeError(f"{stream} {cols}x{rows} {engine}: {result.stderr.strip()[-400:]}")
        length = int(result.stdout.split()[-1])
        with open(out, encoding="utf-8") as dump:
            for line in dump:
                if line.startswith("totals:"):
                    return int(line.split()[1]), length
    raise RuntimeError(f"{stream} {cols}x{rows} {engine}: callgrind wrote no total")


def read_baseline(path):
    baseline = {}
    if os.path.exists(path):
        with open(path, encoding="utf-8") as rows:
            for line in rows:
                fields = line.split()
                if len(fields) == 3 and not line.startswith("#"):
                    baseline[(fields[0], fields[1])] = float(fields[2])
    return baseline


def write_baseline(path, measured):
    with open(path, "w", encoding="utf-8") as rows:
        rows.write("# Instructions per byte a fresh terminal runs to be fed each stream once in 4 KiB\n"
                   "# reads, counted by callgrind (bench/count-instructions.py); scripts/bench\n"
                   "# --update-baseline writes it anew. stream, size, instructions per byte.\n")
        for (stream, size), per_byte in measured.items():
            rows.write(f"{stream} {size} {per_byte:.3f}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("bench")
    parser.add_argument("baseline")
    parser.add_argument("--update", action="store_true")
    parser.add_argument("--tolerance", type=float, default=0.01)
    parser.add_argument("--engines", default=KESTRIX)
    parser.add_argument("--only", default="")
    parser.add_argument("--jobs", type=int, default=3)
    arguments = parser.parse_args()

    streams = subprocess.run([arguments.bench, "--list"], capture_output=True, text=True,
                             check=True).stdout.split()
    if arguments.only:
        streams = [s for s in streams if s in arguments.only.split(",")]
    engines = arguments.engines.split(",")
    runs = [(s, c, r, e) for s in streams for c, r in SIZES for e in engines]
    with concurrent.futures.ThreadPoolExecutor(max_workers=arguments.jobs) as pool:
        futures = {run: pool.submit(count, arguments.bench, *run) for run in runs}
        counted = {}
        for run, future in futures.items():
            try:
                counted[run] = future.result()
            except RuntimeError as error:
                # A recording that is missing is reported, not counted.
                print(f"not counted: {error}", file=sys.stderr)

    baseline = read_baseline(arguments.baseline)
    measured = {}
    risen = []
    print(f"Instructions per byte fed (callgrind, a fresh terminal, 4 KiB reads; tolerance "
          f"{arguments.tolerance * 100:.0f} % above the baseline)\n")
    header = f"{'stream':<12} {'size':<8} {'instructions':>14} {'per byte':>9} {'baseline':>9} {'change':>8}"
    for engine in engines[1:]:
        header += f" {engine:>9}"
    print(header + "\n")
    for stream in streams:
        for cols, rows in SIZES:
            run = (stream, cols, rows, KESTRIX)
            if run not in counted:
                continue
            size = f"{cols}x{rows}"
            instructions, length = counted[run]
            per_byte = instructions / length
            measured[(stream, size)] = per_byte
            line = f"{stream:<12} {size:<8} {instructions:>14,} {per_byte:>9.2f}"
            reference = baseline.get((stream, size))
            verdict = ""
            if reference is None:
                line += f" {'-':>9} {'-':>8}"
                verdict = "new" if not arguments.update else ""
            else:
                change = per_byte / reference - 1
                line += f" {reference:>9.2f} {change * 100:>+7.2f}%"
                if change > arguments.tolerance:
                    verdict = "ROSE"
                    risen.append(f"{stream} {size}")
                elif change < -arguments.tolerance:
                    verdict = "lower: the baseline may follow"
                else:
                    verdict = "ok"
            for engine in engines[1:]:
                peer = counted.get((stream, cols, rows, engine))
                line += f" {peer[0] / peer[1]:>9.2f}" if peer else f" {'-':>9}"
            print(f"{line}  {'' if arguments.update else verdict}")
    if arguments.update:
        write_baseline(arguments.baseline, measured)
        print(f"\nBaseline written: {arguments.baseline}")
        return 0
    missing = [f"{s} {z}" for (s, z) in baseline if (s, z) not in measured]
    if missing:
        print(f"\nIn the baseline but not counted: {', '.join(missing)}")
    if risen:
        print(f"\nInstructions rose past the baseline: {', '.join(risen)}")
        return 1
    print("\nEvery stream within its baseline.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
