#!/usr/bin/env python3
"""Writes the door's text order (cmake/door-text-order.ld) from a run of the door.

The kernel maps a program's text in 64 KiB runs around each page first touched, so the
resident text of a node is every 64 KiB run that holds any code it ran. This tool runs the
door once for a remote caller over FD on the DOOR.SYS sample node under valgrind's
callgrind, takes the functions run up to the continue prompt and those run after the key,
finds the input section each one came from in the link's map, and writes a linker script
that places those sections first, in that order, ahead of the rest of the text. A section
the script names that a later build no longer has matches nothing; a new function not in
it lands after the named ones: the order goes stale gracefully, and is made again with

    cmake -S . -B /tmp/door-map -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLIX_TESTS=OFF \\
          -DTALLIX_STATIC_DOOR=OFF -DTALLIX_DOOR_TEXT_ORDER=OFF \\
          -DCMAKE_EXE_LINKER_FLAGS=-Wl,-Map,/tmp/door-map/tallix.map
    ninja -C /tmp/door-map tallix
    cmake -S . -B /tmp/door-map-static -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLIX_TESTS=OFF \
          -DTALLIX_DOOR_TEXT_ORDER=OFF \
          -DCMAKE_EXE_LINKER_FLAGS=-Wl,-Map,/tmp/door-map-static/tallix.map
    ninja -C /tmp/door-map-static tallix
    bench/text-order.py /tmp/door-map/tallix /tmp/door-map/tallix.map \
        /tmp/door-map-static/tallix /tmp/door-map-static/tallix.map > cmake/door-text-order.ld

(the packaged link and the source build's static one: the sections of both go in one order,
and a link takes the ones it has). Needs valgrind.
Usage: bench/text-order.py DOOR MAP_FILE [DOOR MAP_FILE...]
"""
import bisect
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROBE = b"\x1b[6n"
PROBE_ANSWER = b"\x1b[12;40R"
PROMPT = b"continue"


def run_door(door, out_dir):
    """Runs the door under callgrind; returns (before the prompt, after it) dump files."""
    node = tempfile.mkdtemp(prefix="text-order-")
    sample = os.path.join(TOP, "examples", "doorsys")
    for name in os.listdir(sample):
        if name != "README.md":
            shutil.copy(os.path.join(sample, name), node)
    out = os.path.join(out_dir, "callgrind.out")
    master, slave = pty.openpty()
    env = {k: v for k, v in os.environ.items() if not k.startswith("TALLIX_")}

    def caller_line():
        os.setsid()
        import fcntl
        import termios
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    door_run = subprocess.Popen(
        ["valgrind", "--tool=callgrind", "--demangle=no", "--callgrind-out-file=" + out + ".%p",
         door, "TALLIX.CFG", "FD"],
        cwd=node, stdin=slave, stdout=slave, stderr=subprocess.DEVNULL, env=env,
        preexec_fn=caller_line)
    os.close(slave)
    seen = b""
    answered = False
    deadline = time.time() + 120
    while time.time() < deadline:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            seen += os.read(master, 65536)
        if not answered and PROBE in seen:
            # A moment late, as over a network: the door waits for the answer.
            time.sleep(0.3)
            os.write(master, PROBE_ANSWER)
            answered = True
        if answered and PROMPT in seen.lower():
            break
    else:
        door_run.kill()
        sys.exit("text-order: the door did not reach its prompt")
    # The line quiet for a while: the door waits for the key.
    quiet = time.time()
    while time.time() - quiet < 2:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            seen += os.read(master, 65536)
            quiet = time.time()
    subprocess.run(["callgrind_control", "--dump=prompt", str(door_run.pid)],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    os.write(master, b"x")
    door_run.wait(120)
    os.close(master)
    shutil.rmtree(node)
    return out + "." + str(door_run.pid) + ".1", out + "." + str(door_run.pid)


def functions_run(dump, program):
    """The functions of `program` that ran, in the order callgrind first names them."""
    objects, names, found, current = {}, {}, [], None
    program = os.path.realpath(program)
    for line in open(dump):
        m = re.match(r"^(c?ob|c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
        if not m:
            continue
        kind, ident, name = m.groups()
        table = objects if kind.endswith("ob") else names
        if name is not None:
            table[ident] = name
        if kind == "ob":
            current = objects[ident]
        elif kind == "fn" and current is not None and os.path.realpath(current) == program:
            found.append(names[ident])
    return list(dict.fromkeys(found))


def symbol_addresses(program):
    addresses = {}
    listing = subprocess.run(["nm", "--defined-only", program], capture_output=True, text=True,
                             check=True).stdout
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "tTwW":
            addresses.setdefault(parts[2], int(parts[0], 16))
    return addresses


def input_sections(map_file):
    """(start, end, section name, input file) of each input section of the text."""
    sections, pending = [], None
    entry = re.compile(r"^ (\.text[^ ]*)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+) (.+)$")
    continued = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+) (.+)$")
    for line in open(map_file):
        line = line.rstrip("\n")
        m = entry.match(line)
        if m:
            name, start, size, where = m.groups()
            pending = None
        elif pending is not None and continued.match(line):
            start, size, where = continued.match(line).groups()
            name, pending = pending, None
        else:
            pending = line[1:] if re.match(r"^ \.text[^ ]*$", line) else None
            continue
        if int(size, 16) > 0:
            sections.append((int(start, 16), int(start, 16) + int(size, 16), name, where))
    return sorted(sections)


def pattern(name, where, function, shared):
    """The linker script's pattern for `function`'s input section. A function's own section
    (.text.<symbol>, C++ symbols and their clones) is named alone: of a template's copies
    the link keeps one, whichever file it comes from. A section name that more than one input file has (.text of a
    library's object, say) is named with its file."""
    if "_Z" in name or name.endswith("." + function) or name not in shared:
        return "*(" + name + ")"
    # Named by its file: the archive member where it has one.
    m = re.match(r"^.*/([^/(]+)\(([^)]+)\)$", where)
    file = m.group(1) + ":" + m.group(2) if m else os.path.basename(where)
    return "*" + file + "(" + name + ")"


def groups_of(door, map_file):
    """The sections of one link's text run up to the prompt, and those run after the key."""
    work = tempfile.mkdtemp(prefix="text-order-cg-")
    before, after = run_door(door, work)
    addresses = symbol_addresses(door)
    sections = input_sections(map_file)
    starts = [s[0] for s in sections]
    owners = {}
    for s in sections:
        owners.setdefault(s[2], set()).add(s[3])
    shared = {name for name, files in owners.items() if len(files) > 1}

    def section_of(function):
        address = addresses.get(function)
        if address is None:
            return None
        k = bisect.bisect_right(starts, address) - 1
        return sections[k] if k >= 0 and address < sections[k][1] else None

    groups = []
    for dump in (before, after):
        group = []
        for function in functions_run(dump, door):
            s = section_of(function)
            if s is not None:
                group.append(pattern(s[2], s[3], function, shared))
        groups.append(group)
    shutil.rmtree(work)
    return groups


def main():
    if len(sys.argv) < 3 or len(sys.argv) % 2 != 1:
        sys.exit(__doc__)
    before, after = [], []
    for k in range(1, len(sys.argv), 2):
        b, a = groups_of(sys.argv[k], sys.argv[k + 1])
        before += b
        after += a
    before = list(dict.fromkeys(before))
    after = [p for p in dict.fromkeys(after) if p not in set(before)]

    print("/* The door's text order, written by bench/text-order.py from runs of the door: the")
    print("   code run up to the continue prompt first, then the code run after the key, then")
    print("   the rest of the text. A remote node's resident text is the 64 KiB runs holding any")
    print("   code it ran; grouped, that code shares the fewest runs. */")
    print("SECTIONS")
    print("{")
    print("  .text.door_start :")
    print("  {")
    for title, group in (("run up to the prompt", before), ("run after the key", after)):
        print("    /* " + title + " */")
        for p in group:
            print("    " + p)
    print("  }")
    print("}")
    print("INSERT BEFORE .text;")


if __name__ == "__main__":
    main()
