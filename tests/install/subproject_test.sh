#!/usr/bin/env bash
# zobekrun as a subproject (add_subdirectory) of the examples' project: its
# tests are off there, and the consumer builds against zobekrun::numeric
# without the exact-arithmetic options on its own compile line.
#
#   subproject_test.sh SOURCE_DIR
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake -S "$src/examples" -B "$work/build" -G Ninja -DZOBEKRUN_SOURCE_DIR="$src" >/dev/null
grep -qx 'ZOBEKRUN_BUILD_TESTS:BOOL=OFF' "$work/build/CMakeCache.txt" || fail "tests are on in a subproject"
if cmake --build "$work/build" --target help | grep -q 'test_'; then fail "a subproject defines test programs"; fi
cmake --build "$work/build" -j "${ZBK_JOBS:-4}" --target consumer c_host guarded >/dev/null
line=$(ninja -C "$work/build" -t commands consumer | grep 'consumer\.cpp' | head -n 1)
[ -n "$line" ] || fail "no compile line for the consumer"
if grep -q -- '-ffp-contract=off' <<<"$line"; then fail "the exact-arithmetic options reached the consumer: $line"; fi
"$work/build/consumer" | grep -qx 'arl 368.99373397677022 0x40770FE65599326F' || fail "the consumer's run length"
"$work/build/guarded" | grep -qx 'fault -1 0xC0000091' || fail "the guarded example"
echo "subproject test passed"
