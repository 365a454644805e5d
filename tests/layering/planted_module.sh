#!/usr/bin/env bash
# A module planted in a folder of its own, with its one roster line, reaches every list that
# names the modules: the shell's libraries, the faces the start-up order includes and the
# interface's contract units. Nothing outside the folder is edited: the modules' folder list
# and the roster functions are the project's own.
set -euo pipefail
top=${1:?usage: planted_module.sh PROJECT_SOURCE_DIR}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src/modules/planted"
cp "$top/src/modules/CMakeLists.txt" "$tree/src/modules/CMakeLists.txt"
echo 'zelvo_module(zelvo_planted FACE modules/planted/planted.hpp' \
  'CONTRACTS modules/planted/planted_contract.hpp zelvo::planted::planted_contract)' \
  > "$tree/src/modules/planted/CMakeLists.txt"
cat > "$tree/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(planted NONE)
include($top/cmake/roster.cmake)
add_subdirectory(src/modules)
zelvo_module_libraries(libraries)
file(WRITE \${CMAKE_BINARY_DIR}/libraries.txt "\${libraries}")
zelvo_write_module_faces(\${CMAKE_BINARY_DIR}/generated)
zelvo_write_contract_units(\${CMAKE_BINARY_DIR}/contract units)
file(WRITE \${CMAKE_BINARY_DIR}/units.txt "\${units}")
CMAKE
cmake -S "$tree" -B "$tree/build" >/dev/null

fail() { echo "$1" >&2; exit 1; }
[[ $(cat "$tree/build/libraries.txt") == zelvo_planted ]] || fail "the shell's libraries miss the planted module"
grep -qx '#include "modules/planted/planted.hpp"' "$tree/build/generated/shell/module_faces.hpp" ||
  fail "the faces miss the planted module's face"
unit=$tree/build/contract/add_zelvo__planted__planted_contract.cpp
grep -q "$unit" "$tree/build/units.txt" || fail "the contract units miss the planted module's unit"
grep -qx '#include "modules/planted/planted_contract.hpp"' "$unit" || fail "the planted unit misses its header"
grep -q 'writer.add(zelvo::planted::planted_contract)' "$unit" || fail "the planted unit adds no contract"
grep -q 'add_zelvo__planted__planted_contract(writer);' "$tree/build/contract/add_every_contract.cpp" ||
  fail "the contract is not added with the others"

# A contract without its name is refused when the roster is read.
echo 'zelvo_module(zelvo_planted CONTRACTS modules/planted/planted_contract.hpp)' \
  > "$tree/src/modules/planted/CMakeLists.txt"
if report=$(cmake -S "$tree" -B "$tree/build" 2>&1); then fail "a contract without its name passed"; fi
grep -q "CONTRACTS takes a header and a name" <<<"$report" || fail "unexpected report: $report"
