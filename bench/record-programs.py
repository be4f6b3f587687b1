#!/usr/bin/env python3
# Records the full-screen program streams of TerminalFeedBench with tests/tools/record-pty.py: vim
# with syntax colour and split windows, less, man, htop, mc, nano and dialog gauges, each started
# many times so the stream switches to the alternate screen and back a few hundred times. Writes
# bench/data/programs-COLSxROWS.gz for each size. The output depends on the machine (process lists,
# clocks), so the recordings are kept in the repository rather than made again for each run.
#
#   record-programs.py [SCALE]
#
# SCALE (default 1) multiplies how long each program is driven.
import gzip, os, shutil, subprocess, sys, tempfile

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
recorder = os.path.join(root, "tests", "tools", "record-pty.py")
scale = float(sys.argv[1]) if len(sys.argv) > 1 else 1.0
sources = sorted(os.path.join(root, "Kestrix", "core", name)
                 for name in os.listdir(os.path.join(root, "Kestrix", "core")) if name.endswith(".cpp"))[:24]
manPages = ["bash", "ls", "grep", "find", "tar", "ssh", "less", "git-log", "cp", "sed", "ps", "man"]

def repeat(count):
    return range(max(1, int(count * scale)))

def vim(cols, rows):
    # Two files in three windows, paged through, with a shell escape now and then (leaves the
    # alternate screen and comes back) and other files opened in the current window.
    command = ["vim", "-N", "-u", "NONE", "-i", "NONE", "-c", "syntax on", "-c", "colorscheme desert",
               "-c", "set number cursorline laststatus=2 t_Co=256", "-c", "split", "-c", "vsplit",
               sources[0], sources[1]]
    keys = []
    for step in repeat(2000):
        keys.append([0.012, "\x06"])
        if step % 7 == 3:
            keys.append([0.03, "\x17w"])
        if step % 11 == 5:
            keys.append([0.03, "15j"])
        if step % 25 == 12:
            keys.append([0.05, ":e %s\r" % sources[(step // 25) % len(sources)]])
        if step % 8 == 0:
            keys.append([0.05, ":!true\r"])
            keys.append([0.05, "\r"])
        if step % 40 == 39:
            keys.append([0.03, "gg"])
    keys.append([0.3, "\x1b:qa!\r"])
    return command, keys

def man(cols, rows):
    script = "for p in %s; do man $p; done" % " ".join(manPages * 5)
    keys = []
    for page in repeat(len(manPages) * 5):
        for step in range(60):
            keys.append([0.012, " "])
        keys += [[0.04, "b"], [0.04, "/the\r"], [0.04, "n"], [0.04, "n"], [0.04, "G"], [0.04, "g"],
                 [0.1, "q"]]
    keys.append([0.3, "q"])
    return ["sh", "-c", script], keys, {"MANPAGER": "less", "PAGER": "less", "MANWIDTH": str(cols)}

def less(cols, rows):
    script = "for f in %s; do less -N $f; done" % " ".join(sources)
    keys = []
    for page in repeat(len(sources)):
        for step in range(40):
            keys.append([0.012, " "])
        keys += [[0.04, "/if\r"], [0.04, "n"], [0.04, "N"], [0.04, "G"], [0.04, "b"], [0.1, "q"]]
    keys.append([0.3, "q"])
    return ["sh", "-c", script], keys

def htop(cols, rows):
    count = max(1, int(16 * scale))
    script = "for i in $(seq %d); do htop -d 2; done" % count
    keys = []
    for run in range(count):
        keys += [[0.4, "t"], [0.3, "\x1b[B" * 5], [0.3, "P"], [0.3, "M"], [0.3, "t"], [0.3, "\x1b[6~"],
                 [0.3, "q"]]
    keys.append([0.3, "q"])
    return ["sh", "-c", script], keys

def mc(cols, rows):
    count = max(1, int(14 * scale))
    script = "cd %s && for i in $(seq %d); do mc -u -d; done" % (root, count)
    keys = []
    for run in range(count):
        keys += [[0.5, "\x1b[B" * 3], [0.2, "\t"], [0.2, "\x1b[B" * 4], [0.2, "\r"], [0.3, "\x1b[B" * 6],
                 [0.2, "\x1b[13~"], [0.4, "\x1b[6~"], [0.2, "\x1b[6~"], [0.2, "\x1b[21~"], [0.2, "\t"],
                 [0.2, "\x0f"], [0.3, "\x0f"], [0.3, "\x1b[21~"], [0.3, "\r"]]
    keys.append([0.5, ""])
    return ["sh", "-c", script], keys

def nano(cols, rows, home):
    with open(os.path.join(home, ".nanorc"), "w") as rc:
        rc.write('include "/usr/share/nano/*.nanorc"\nset linenumbers\n')
    count = max(1, int(20 * scale))
    script = "for i in $(seq %d); do nano %s; done" % (count, " ".join(sources[2:4]))
    keys = []
    for run in range(count):
        keys += [[0.3, ""]]
        for step in range(40):
            keys.append([0.015, "\x16"])
        keys += [[0.05, "\x17return\r"], [0.05, "\x17if\r"], [0.05, "\x19"], [0.05, "\x1b>"], [0.1, "\x18"],
                 [0.2, "\x18"]]
    keys.append([0.5, ""])
    return ["sh", "-c", script], keys

def gauge(cols, rows):
    count = max(1, int(150 * scale))
    script = ("for i in $(seq %d); do for p in $(seq 0 4 100); do echo $p; sleep 0.004; done | "
              "dialog --title \"Copying\" --gauge \"Copying files to the server, step $i\" 10 %d 0; done"
              % (count, min(70, cols - 4)))
    return ["sh", "-c", script], [[count * 0.45 + 2, ""]]

def record(cols, rows, work):
    parts = []
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, LESSHISTFILE="-")
        for make in (vim, man, less, htop, mc, nano, gauge):
            made = make(cols, rows, home) if make is nano else make(cols, rows)
            command, keys = made[0], made[1]
            extra = made[2] if len(made) > 2 else {}
            out = os.path.join(work, "%s-%dx%d" % (make.__name__, cols, rows))
            subprocess.run([sys.executable, recorder, out, str(cols), str(rows), json(keys), "--"] + command,
                           env=dict(env, **extra), check=True)
            with open(out, "rb") as f:
                data = f.read()
            print("%-6s %dx%d: %8d bytes, %d alternate-screen entries"
                  % (make.__name__, cols, rows, len(data), data.count(b"\x1b[?1049h")), flush=True)
            parts.append(data)
    return b"".join(parts)

def json(value):
    import json as j
    return j.dumps(value)

def main():
    work = tempfile.mkdtemp()
    try:
        for cols, rows in ((80, 24), (200, 50)):
            data = record(cols, rows, work)
            path = os.path.join(root, "bench", "data", "programs-%dx%d.gz" % (cols, rows))
            with gzip.GzipFile(path, "wb", compresslevel=9, mtime=0) as f:
                f.write(data)
            print("%s: %d bytes, %d alternate-screen entries, %d compressed" % (path, len(data),
                  data.count(b"\x1b[?1049h"), os.path.getsize(path)), flush=True)
    finally:
        shutil.rmtree(work)

main()
