#!/usr/bin/env python3
"""The table of the benchmarks that run beside a peer tool.

    bench_table.py --programs       the programs that hold such benchmarks, one a line, each
                                    with the filter that picks them out of its benchmarks
    bench_table.py REPORT.json...   one Markdown table of those benchmarks (the runs whose
                                    counters hold ours_per_peer), from Google Benchmark's JSON
                                    reports
"""
import json
import os
import sys

# A benchmark beside a peer says so in its name ("Beside", "beside", "Versus"); the few named
# otherwise are listed with their program.
BESIDE = "[Bb]eside|Versus"
PROGRAMS = {
    "bench_agenda": BESIDE,
    "bench_backup": BESIDE,
    "bench_duplicates": BESIDE,
    "bench_editor": BESIDE,
    "bench_feature_packs": BESIDE,
    "bench_file_operations": BESIDE,
    "bench_files_browse": BESIDE,
    "bench_focus": BESIDE,
    "bench_game_payloads": BESIDE + "|verify_classic_payload_1gib",
    "bench_house": BESIDE + "|save_item_into_inventory|save_one_item_record",
    "bench_link": BESIDE + "|offer_one_gib_file",
    "bench_media_batches": BESIDE,
    "bench_media_video": BESIDE,
    "bench_record_store": BESIDE,
}


def print_programs():
    for program, pattern in PROGRAMS.items():
        print(program, pattern)


def print_table(reports):
    rows = []
    growth = []
    for report in reports:
        program = os.path.basename(report).removesuffix(".json")
        for run in json.load(open(report)).get("benchmarks", []):
            if "ours_per_peer" not in run or run.get("run_type") == "aggregate":
                continue
            if "ours_per_smallest" in run:
                growth.append((program, run["name"], run["ours_ms"], run["ours_per_smallest"]))
            # A pipe in a peer's command would end its table cell.
            peer = run.get("label", "").removeprefix("peer: ").replace("|", "\\|")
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


if sys.argv[1:] == ["--programs"]:
    print_programs()
else:
    print_table(sys.argv[1:])
