#!/usr/bin/env bash
# Every command the hub registers has its entry in the interface's contract, and the contract
# names no other: a module that attaches a command without describing it fails here.
# Usage: every_command_typed.sh ZELVO_INVOKE CONTRACT_D_TS
set -euo pipefail
registered=$("$1" --commands | cut -d' ' -f1 | sort)
typed=$(sed -n '/^export interface CommandContract {/,/^}/p' "$2" | grep -oE '^  [a-z0-9_]+:' | tr -d ' :' | sort)
if [[ "$registered" != "$typed" ]]; then
    echo "registered commands (<) and contract entries (>) differ:"
    diff <(echo "$registered") <(echo "$typed") || true
    exit 1
fi
echo "$(echo "$registered" | wc -l) commands, each with its contract entry"
