#!/usr/bin/env bash
# An installation as a user meets it: installs the build into a temporary
# prefix, checks the layout, the installed tool, the headers (ordinary flags,
# no inline floating-point code), the CMake package and its version rule,
# pkg-config, and builds and runs the examples against it both ways.
#
#   install_test.sh BUILD_DIR SOURCE_DIR BUILD_TYPE
set -euo pipefail
export LC_ALL=C
build=$1 src=$2 build_type=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

# --- The layout: every file expected is there, and nothing lies elsewhere.
for f in bin/zobekrun lib/zobekrun/zobekrun.so share/man/man1/zobekrun.1.gz \
         share/doc/zobekrun/README.md share/doc/zobekrun/LICENSE share/doc/zobekrun/guide/guide.md \
         include/zobekrun/host_abi.h include/zobekrun/missing_value.h include/zobekrun/zobekrun.h \
         include/zobekrun/numeric/exp.h include/zobekrun/numeric/normal/quantile.h include/zobekrun/ewma/ewma_arl.h \
         include/zobekrun/charts/arl_engine.h include/zobekrun/host/guarded.h \
         include/zobekrun/host/reference_host.h include/zobekrun/host/dynlib.h include/zobekrun/host/fault_guard.h \
         lib/libzobekrun.a lib/libzobekrun_host.a lib/pkgconfig/zobekrun.pc lib/pkgconfig/zobekrun-host.pc \
         lib/cmake/zobekrun/zobekrunConfig.cmake lib/cmake/zobekrun/zobekrunConfigVersion.cmake \
         lib/cmake/zobekrun/zobekrunTargets.cmake; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
(cd "$prefix" && find . -type f | sed 's|^\./||' | sort) > "$work/files"
if grep -Ev '^(bin/zobekrun|lib/zobekrun/zobekrun(-render)?\.so|lib/libzobekrun(_host)?\.a|lib/pkgconfig/zobekrun(-host)?\.pc|lib/cmake/zobekrun/[^/]+\.cmake|include/zobekrun/.+\.h|share/doc/zobekrun/.+|share/man/man1/zobekrun\.1\.gz)$' "$work/files"; then
  fail "files installed outside the layout (above)"
fi
echo "installed files:"; sed 's/^/  /' "$work/files"

# --- The module: its two exports; in a release build no symbol table.
dynsyms=$(nm -D --defined-only "$prefix/lib/zobekrun/zobekrun.so" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$dynsyms" = "mcn_main qzvercn1 " ] || fail "module exports: $dynsyms"
if [ "$build_type" = Release ] && readelf -S "$prefix/lib/zobekrun/zobekrun.so" | grep -q '\.symtab'; then
  fail "the installed release module keeps its symbol table"
fi

# --- The installed tool finds the installed module and documentation.
tool=$prefix/bin/zobekrun
info=$("$tool" info)
grep -qx 'module.source: installed beside the program' <<<"$info" || fail "info: $info"
grep -qx "module.path: $prefix/lib/zobekrun/zobekrun.so" <<<"$info" || fail "info: module.path"
grep -qx "tool.user_guide: $prefix/share/doc/zobekrun/guide/guide.md" <<<"$info" || fail "info: tool.user_guide"
# The picture renderer, where the build has one, from the installed tree.
if [ -f "$prefix/lib/zobekrun/zobekrun-render.so" ]; then
  "$tool" plot --design 0.1:3 --shifts 0,1 -o "$work/plot.png" || fail "plot -o plot.png from the installed tree"
  [ "$(head -c 8 "$work/plot.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "plot.png is no PNG"
fi
version=$("$tool" --version)
project_version=$(sed -n 's/^Version: //p' "$prefix/lib/pkgconfig/zobekrun.pc")
[ "$(head -n 1 <<<"$version")" = "zobekrun $project_version" ] || fail "--version: $version (the packages say $project_version)"
grep -Eq '^commit: ([0-9a-f]{40}|unknown)$' <<<"$version" || fail "--version: $version"
grep -Eq '^built: [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z \(' <<<"$version" || fail "--version: $version"
"$tool" --help | grep -q 'share/doc/zobekrun' || fail "--help does not name the user guide"

# --- The manual page, compressed without a name or time stamp: a section
# for every command the tool lists, examples, and an exit status for each.
man=$prefix/share/man/man1/zobekrun.1.gz
[ "$(od -An -tx1 -j3 -N5 "$man" | tr -d ' ')" = 0000000000 ] || fail "the manual page's gzip header has a name or time"
zcat "$man" > "$work/zobekrun.1"
commands=$("$tool" --help | sed -n '/^commands:$/,/^$/p' | awk 'NF > 1 {print $1}')
[ -n "$commands" ] || fail "no commands in --help"
for c in $commands; do
  grep -qx ".SH \"COMMAND ${c^^}\"" "$work/zobekrun.1" || fail "man page: no section for $c"
  sed -n '/^\.SH "EXIT STATUS"$/,/^\.SH FILES$/p' "$work/zobekrun.1" | grep -qxF ".B zobekrun ${c//-/\\-}" ||
    fail "man page: no exit status for $c"
done
grep -qx '.SH EXAMPLES' "$work/zobekrun.1" || fail "man page: no EXAMPLES"
# Every example the page shows runs (those that need a file or write one
# aside), and man formats the page without a warning where man is there.
while read -r example; do
  case $example in *designs.csv* | *"-o "*) continue ;; esac
  (cd "$work" && eval "\"$tool\"${example#zobekrun}" >/dev/null 2>&1) || fail "the man page's example fails: $example"
done < <(sed -n '/^\.SH EXAMPLES$/,/^\.SH /s/^\$ //p' "$work/zobekrun.1" | sed 's/\\-/-/g')
if command -v man >/dev/null; then
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$man" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man warns: $warnings"
fi

# --- The headers name each other under zobekrun/, so <prefix>/include alone
# is on a program's path; each compiles alone with ordinary flags, warnings
# as errors; the host interface also as C11 and C++17.
if grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' -r "$prefix/include" | grep -v '#[[:space:]]*include[[:space:]]*"zobekrun/'; then
  fail "installed headers include a header not under zobekrun/ (above)"
fi
inc=$prefix/include
alone() {  # $1 compiler and language options, $2 the header: a file that includes only it
  echo "#include <${2#"$inc"/}>" | $1 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$inc" -
}
for h in $(find "$inc/zobekrun" -name "*.h" | sort); do
  alone "g++ -std=c++20 -x c++" "$h" || fail "$h does not compile as C++20"
done
for h in host_abi.h missing_value.h; do
  alone "g++ -std=c++17 -x c++" "$inc/zobekrun/$h" || fail "$h as C++17"
  alone "gcc -std=c11 -x c" "$inc/zobekrun/$h" || fail "$h as C11"
done

# --- No inline floating-point code: every inline function of the headers is
# emitted (-fkeep-inline-functions), and none of the headers' own (the
# standard library's, which <mutex> and <string> bring, are not theirs) may
# hold a floating-point operation: SSE arithmetic, comparison or conversion
# on scalars or vectors of doubles or floats, or an x87 instruction. (Moves
# through SSE registers are copies of bytes, not arithmetic.) The check is
# first shown to see such code in a header written to have it.
fp_code() {  # prints the floating-point instructions of the object compiled from $1, by function
  g++ -std=c++20 -O1 -fkeep-inline-functions -I"$inc" -c -x c++ "$1" -o "$work/fp.o"
  objdump -d --no-show-raw-insn "$work/fp.o" | awk '
    /^[0-9a-f]+ <.*>:$/ { name = $2; own = (name !~ /^<_ZZ?(N[KVRO]*)?(St|S[aiods]|9__gnu_cxx)/); next }
    own && $0 ~ /\t(v?((add|sub|mul|div|sqrt|min|max|u?comi|cmp[a-z]*|round|cvt[a-z0-9]*)(sd|ss|pd|ps)|cvt[a-z0-9]*2(sd|ss|pd|ps)|vfn?m(add|sub)[0-9a-z]*)|f(ld|st|add|sub|mul|div|u?com|chs|abs|sqrt)[a-z]*) / { print name ": " $0 }'
}
printf 'inline double twice(double x) { return x + x; }\n' > "$work/control.h"
[ -n "$(fp_code "$work/control.h")" ] || fail "the inline check does not see floating-point code"
{ for h in $(find "$inc/zobekrun" -name "*.h" | sort); do echo "#include \"$h\""; done; } > "$work/all.cpp"
found=$(fp_code "$work/all.cpp")
[ -z "$found" ] || fail "inline floating-point code in the installed headers: $found"

# --- Expected numbers: the installed tool through the module.
designs=("0 0.1 2.7" "0.5 0.25 2.9" "1 1 3")
expect_bits() { "$tool" arl --rule 24 --exact $1 | awk '{print $2}'; }

# Accurate run lengths of an independent method (tests/data), the arguments
# as decimals: the consumer's accurate value must agree to 1e-9 relative.
reference=$src/tests/data/ewma_accurate_reference.txt
mapfile -t accurate_rows < <(awk '$4 == "0000000000000000" && ($9 == "0.1" || $9 == "1.0") && $10 == "2.5" && ($8 == "0.0" || $8 == "1.0") {print $8, $9, $10, $12}' "$reference")
[ "${#accurate_rows[@]}" -ge 4 ] || fail "no reference rows in $reference"

check_programs() {  # $1 consumer, $2 c_host
  for row in "${accurate_rows[@]}"; do
    read -r delta lambda k want <<<"$row"
    got=$("$1" "$delta" "$lambda" "$k" | awk '$1 == "accurate" {print $2}')
    awk -v got="$got" -v want="$want" 'BEGIN { d = (got - want) / want; exit !(got != "" && d < 1e-9 && d > -1e-9) }' ||
      fail "$1 $delta $lambda $k: accurate $got, the reference $want"
  done
  for d in "${designs[@]}"; do
    want=$(expect_bits "$d")
    got=$("$1" $d | awk '$1 == "arl" {print $3}')
    [ "$got" = "$want" ] || fail "$1 $d: arl $got, the module gives $want"
    got=$("$2" "$prefix/lib/zobekrun/zobekrun.so" $d | awk '$1 == "rc" && $2 == "0" {print $5}')
    [ "$got" = "$want" ] || fail "$2 $d: result $got, the module gives $want"
  done
  "$1" | grep -qx 'quantile 1.9599639845400543 0x3FFF5C0331EEFF85' || fail "$1: quantile"
  out=$("$2" "$prefix/lib/zobekrun/zobekrun.so" -1 0.1 2.7)
  [ "$(awk '{print $2}' <<<"$out")" = 120836 ] || fail "c_host: a negative shift gives $out"
}

# --- find_package: the examples' own CMake project.
cmake -S "$src/examples" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
check_programs "$work/cmake-build/consumer" "$work/cmake-build/c_host"
# Guarded calls (zobekrun::host): a value with EWMAARL's bits, an overflow as a
# status and as an exception, the caller's control state kept.
printf 'ok 0 0x%s\nfault -1 0xC0000091\ncaught 0xC0000091\nmxcsr 1\n' "$(expect_bits "0 0.1 2.7" | sed 's/^0x//')" \
  > "$work/guarded.expected"
"$work/cmake-build/guarded" | diff -u "$work/guarded.expected" - || fail "the guarded example"

# The version rule: same major version, and not older than asked.
probe() {  # $1 the version asked for; prints "accepted" or "refused" (for its version only)
  mkdir -p "$work/probe-$1"
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(probe CXX)\nfind_package(zobekrun %s CONFIG REQUIRED)\n' "$1" \
    > "$work/probe-$1/CMakeLists.txt"
  if out=$(cmake -S "$work/probe-$1" -B "$work/probe-$1/build" -DCMAKE_PREFIX_PATH="$prefix" 2>&1); then
    echo accepted
  elif grep -q 'considered but not accepted' <<<"$out"; then
    echo refused
  else
    echo "$out" >&2
    echo "failed"
  fi
}
for asked in 1:accepted 1.0.0:accepted 0.9:refused 2:refused 1.1:refused; do
  [ "$(probe "${asked%%:*}")" = "${asked#*:}" ] || fail "find_package(zobekrun ${asked%%:*}) not ${asked#*:}"
done

# --- pkg-config, with the compiler alone.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
[ "$(pkg-config --modversion zobekrun)" = "$(sed -n 's/^Version: //p' "$prefix/lib/pkgconfig/zobekrun.pc")" ]
# The include path is <prefix>/include alone: the tree's generic names
# (numeric/, charts/, normal.h) stay below zobekrun/, off the path.
for pc in zobekrun zobekrun-host; do
  cflags=$(pkg-config --cflags "$pc")
  [ "$(realpath -m "$(sed 's/^-I//; s/ *$//' <<<"$cflags")")" = "$(realpath "$prefix/include")" ] ||
    fail "pkg-config --cflags $pc: $cflags"
done
mkdir -p "$work/pc"
g++ -std=c++20 -Wall -Wextra -Wpedantic -Werror "$src/examples/consumer.cpp" -o "$work/pc/consumer" \
  $(pkg-config --cflags --libs zobekrun)
gcc -std=c11 -Wall -Wextra -Wpedantic -Werror "$src/examples/c_host.c" -o "$work/pc/c_host" \
  $(pkg-config --cflags zobekrun) -ldl
check_programs "$work/pc/consumer" "$work/pc/c_host"
g++ -std=c++20 -Wall -Wextra -Wpedantic -Werror "$src/examples/guarded.cpp" -o "$work/pc/guarded" \
  $(pkg-config --cflags --libs zobekrun-host)
"$work/pc/guarded" | diff -u "$work/guarded.expected" - || fail "the guarded example through pkg-config"

# --- The installation moves as a whole.
mv "$prefix" "$work/moved"
prefix=$work/moved tool=$work/moved/bin/zobekrun
grep -qx "module.path: $prefix/lib/zobekrun/zobekrun.so" <<<"$("$tool" info)" || fail "a moved installation"
echo "install test passed"
