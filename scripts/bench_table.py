#!/usr/bin/env python3
"""Prints one Markdown table of the benchmarks that ran beside a peer tool (those whose
counters hold ours_per_peer), from Google Benchmark's JSON reports named on the command line."""
import json
import os
import sys

rows = []
growth = []
for report in sys.argv[1:]:
    program = os.path.basename(report).removesuffix(".json")
    for run in json.load(open(report)).get("benchmarks", []):
        if "ours_per_peer" not in run or run.get("run_type") == "aggregate":
            continue
        if "ours_per_smallest" in run:
            growth.append((program, run["name"], run["ours_ms"], run["ours_per_smallest"]))
        peer = run.get("label", "").removeprefix("peer: ")
        rows.append((program, run["name"], run["ours_ms"], run["peer_ms"], run["ours_per_peer"], peer))

print("| program | benchmark | ours (ms) | peer (ms) | ours ÷ peer | peer |")
print("|---|---|---:|---:|---:|---|")
for program, name, ours, peer_ms, ratio, peer in rows:
    print(f"| {program} | {name} | {ours:.1f} | {peer_ms:.1f} | {ratio:.2f}× | {peer} |")

if growth:
    print()
    print("| program | benchmark (by size) | ours (ms) | ours ÷ ours at the first size |")
    print("|---|---|---:|---:|")
    for program, name, ours, ratio in growth:
        print(f"| {program} | {name} | {ours:.1f} | {ratio:.2f}× |")
