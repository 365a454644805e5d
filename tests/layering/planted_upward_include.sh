#!/usr/bin/env bash
# The layering check fails on a planted upward include, passes on a downward one, and names
# the file that points up.
set -euo pipefail
check=${1:?usage: planted_upward_include.sh CHECK_LAYERS}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src/core" "$tree/src/shell" "$tree/src/services/settings"
echo '#include "core/a.hpp"' > "$tree/src/shell/b.hpp"
echo '#pragma once' > "$tree/src/core/a.hpp"
echo '#include "services/settings/settings.hpp"' > "$tree/src/shell/c.cpp"
echo '#pragma once' > "$tree/src/services/settings/settings.hpp"
python3 "$check" "$tree"

echo '#include "shell/b.hpp"' >> "$tree/src/core/a.hpp"
if report=$(python3 "$check" "$tree" 2>&1); then
  echo "an upward include passed the check" >&2
  exit 1
fi
grep -q "src/core/a.hpp includes shell/b.hpp: core may not include shell" <<<"$report" || {
  echo "unexpected report: $report" >&2
  exit 1
}
