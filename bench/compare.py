#!/usr/bin/env python3
"""Compares two builds of poll_bench, scenario by scenario, in one run on one machine.

Usage: compare.py BEFORE_BIN AFTER_BIN [--labels BEFORE AFTER] [--rounds N] [--min-time S]
(bench/compare builds the two and calls this.)

Two measures per scenario:
  instructions  what one ShuttleWin::OnPollTimer executes, counted by valgrind's callgrind. Only the
                benchmark's timed loops count (the costs are zeroed where a timed loop starts and
                dumped where it ends, so the rig's set-up and its warm-up cycles are left out), and
                only inside OnPollTimer (--toggle-collect), so the benchmark's own feeding of the
                simulated bus is not counted. Instructions per cycle = the inclusive cost of the
                calls into OnPollTimer / their number. Of them, "simulated bus" is what the plug-in's
                calls into the simulated back-end (k7v::platform) cost, and "host stand-in" what its
                calls of the host's callbacks cost; neither runs on Windows, where the system's HID
                stack and the host program take their place. "Plug-in's own" is the rest.
  ns            CPU time per cycle by Google Benchmark, the two builds run in turn, scenario by
                scenario, the order swapped every round (before-after, then after-before) so that a
                change of load hits both alike; the median and the fastest of the rounds.
"""
import argparse
import glob
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

POLL = "k7v::device::ShuttleWin::OnPollTimer("
SIM = "k7v::platform::"
# The benchmark's own code: the host stand-in, the test support and the rig.
FIXTURE = ("k7v::test::", "k7v::hostsim::", "k7v::bench::")


def scenarios(binary):
    out = subprocess.run([binary, "--benchmark_list_tests=true"], check=True, capture_output=True, text=True).stdout
    return [line.strip() for line in out.splitlines() if line.strip()]


def plugin_code(name):
    return name.startswith("k7v::") and not name.startswith(SIM) and not name.startswith(FIXTURE)


def host_callback(name, objects, binary):
    """The host's callbacks are plain C functions of the benchmark program (the runtime's C
    functions live in the system's libraries); the stand-in's listeners are in its namespaces."""
    if name.startswith(FIXTURE):
        return True
    plain = "::" not in name.split("(")[0] and not name.startswith(("_", "0x"))
    return plain and objects.get(name) == binary


def callgrind_part(path, binary):
    """Sums one dump: the calls into OnPollTimer and their inclusive cost, and the inclusive cost of
    the calls the plug-in's code makes into the simulated back-end and into the host."""
    calls = cost = sim = host = 0
    objects = {}  # function -> the object file it is in
    arcs = []  # (caller, callee, calls, their inclusive cost)
    ob = fn = cfn = None
    pending = None  # the count of a `calls=` line, whose cost is on the next line
    with open(path) as f:
        for line in f:
            if pending is not None:
                arcs.append((fn, cfn, pending, int(line.split()[1])))
                pending = None
            elif line.startswith("ob="):
                ob = line[3:].strip()
            elif line.startswith("fn="):
                fn = line[3:].strip()
                objects.setdefault(fn, ob)
            elif line.startswith("cfn="):
                cfn = line[4:].strip()
            elif line.startswith("calls="):
                pending = int(line[6:].split()[0])
    for caller, callee, count, inclusive in arcs:
        if callee.startswith(POLL) and not caller.startswith(POLL):
            calls += count
            cost += inclusive
        elif plugin_code(caller) and callee.startswith(SIM):
            sim += inclusive
        elif plugin_code(caller) and host_callback(callee, objects, binary):
            host += inclusive
    return calls, cost, sim, host


def count_instructions(binary, scenario, workdir):
    """Instructions per poll cycle, and of them in the simulated back-end, for one scenario."""
    prefix = os.path.join(workdir, "cg")
    for old in glob.glob(prefix + "*"):
        os.remove(old)
    cmd = [
        "valgrind", "--tool=callgrind", "--callgrind-out-file=" + prefix + ".%p",
        "--compress-strings=no", "--compress-pos=no",
        "--toggle-collect=" + POLL + "*",
        "--zero-before=benchmark::State::StartKeepRunning*",
        "--dump-before=benchmark::State::FinishKeepRunning*",
        binary, "--benchmark_filter=^" + re.escape(scenario) + "$", "--benchmark_min_time=0.05",
    ]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    total = [0, 0, 0, 0]  # calls, their cost, of it in the simulated bus, in the host
    # The numbered files are the dumps at the end of each timed loop; the plain one is the rest.
    for part in glob.glob(prefix + ".*.*"):
        total = [t + p for t, p in zip(total, callgrind_part(part, binary))]
    calls, cost, sim, host = total
    if calls == 0:
        sys.exit(f"compare: callgrind saw no call of OnPollTimer in {binary} {scenario}")
    return {"all": cost / calls, "own": (cost - sim - host) / calls, "sim": sim / calls, "host": host / calls}


def time_once(binary, scenario, min_time):
    out = subprocess.run(
        [binary, "--benchmark_filter=^" + re.escape(scenario) + "$", f"--benchmark_min_time={min_time}",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    run = json.loads(out)["benchmarks"][0]
    if run.get("error_occurred"):
        sys.exit(f"compare: {binary} {scenario}: {run.get('error_message')}")
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6}[run["time_unit"]]
    return run["cpu_time"] * scale, run.get("allocs", float("nan"))


def change(before, after):
    return f"{(after - before) / before * 100:+.1f} %"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--labels", nargs=2, default=("before", "after"))
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--min-time", type=float, default=0.1)
    args = parser.parse_args()
    binaries = [os.path.realpath(args.before), os.path.realpath(args.after)]
    before, after = args.labels

    listed = [scenarios(b) for b in binaries]
    shared = [s for s in listed[1] if s in listed[0]]
    for s in sorted(set(listed[0]) ^ set(listed[1])):
        print(f"note: {s} is in one build only and is left out")

    counted = {}
    with tempfile.TemporaryDirectory(prefix="k7v-compare-") as workdir:
        for s in shared:
            counted[s] = [count_instructions(b, s, workdir) for b in binaries]

    times = {s: ([], []) for s in shared}
    allocs = {s: [0.0, 0.0] for s in shared}
    for r in range(args.rounds):
        for s in shared:
            for side in ((0, 1) if r % 2 == 0 else (1, 0)):
                ns, a = time_once(binaries[side], s, args.min_time)
                times[s][side].append(ns)
                allocs[s][side] = max(allocs[s][side], a)

    def name(s):
        return s.split("/", 1)[-1]

    print()
    print(f"Instructions per poll cycle, {before} -> {after} (callgrind): all of OnPollTimer, the plug-in's")
    print("own (all but the simulated bus and the host stand-in's callbacks), and those two")
    print()
    print("| scenario | all | change | plug-in's own | change | simulated bus | host stand-in |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for s in shared:
        b, a = counted[s]
        print(f"| {name(s)} | {b['all']:.0f} -> {a['all']:.0f} | {change(b['all'], a['all'])} "
              f"| {b['own']:.0f} -> {a['own']:.0f} | {change(b['own'], a['own'])} "
              f"| {b['sim']:.0f} -> {a['sim']:.0f} | {b['host']:.0f} -> {a['host']:.0f} |")

    print()
    print(f"CPU time per poll cycle in ns, {before} -> {after}, the two run in turn for {args.rounds} rounds:")
    print("the median and the fastest round (the one least disturbed by the rest of the machine);")
    print("allocs: operator new per cycle")
    print()
    print("| scenario | median | change | fastest | change | allocs |")
    print("|---|---:|---:|---:|---:|---:|")
    for s in shared:
        mb, ma = (statistics.median(t) for t in times[s])
        fb, fa = (min(t) for t in times[s])
        print(f"| {name(s)} | {mb:.0f} -> {ma:.0f} | {change(mb, ma)} | {fb:.0f} -> {fa:.0f} | {change(fb, fa)} "
              f"| {allocs[s][0]:g} -> {allocs[s][1]:g} |")


if __name__ == "__main__":
    main()
