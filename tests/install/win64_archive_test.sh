#!/usr/bin/env bash
# The Windows distribution archive: made twice with CPack from the build tree
# (the same bytes both times), its contents checked, then unpacked onto a
# Wine drive of its own, where zobekrun.exe finds the module beside itself
# and answers info and one arl.
#
#   win64_archive_test.sh BUILD_DIR VERSION WINE_RUN OBJDUMP
set -euo pipefail
build=$1 version=$2 wine_run=$3 objdump=$4
work=$(mktemp -d)
drive=
cleanup() {
  [ -n "$drive" ] && rm -f "$drive"
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

name=zobekrun-$version-win64
for run in 1 2; do
  (cd "$build" && cpack -G ZIP -B "$work/out$run" >"$work/cpack$run.log" 2>&1) ||
    { cat "$work/cpack$run.log" >&2; fail "cpack"; }
  [ -f "$work/out$run/$name.zip" ] || fail "no $name.zip: $(ls "$work/out$run")"
done
cmp "$work/out1/$name.zip" "$work/out2/$name.zip" || fail "two runs of cpack gave different archives"
archive=$work/out1/$name.zip
echo "$name.zip: $(stat -c %s "$archive") bytes, sha256 $(sha256sum "$archive" | cut -c1-16)..."

# Exactly these files (and their folders).
(cd "$work" && cmake -E tar xf "$archive")
(cd "$work/$name" && find . -type f | sed 's|^\./||' | sort) > "$work/files"
sed 's/^/  /' "$work/files"
expected="LICENSE README.md bin/zobekrun.dll bin/zobekrun.exe include/zobekrun/host_abi.h include/zobekrun/missing_value.h"
[ -d "$(dirname "$0")/../../docs" ] && expected="$expected guide"
for f in $expected; do
  grep -q "^$f" "$work/files" || fail "$name.zip lacks $f"
done
if grep -v -e '^LICENSE$' -e '^README.md$' -e '^bin/zobekrun\.\(exe\|dll\)$' -e '^include/zobekrun/' -e '^guide/' \
     "$work/files"; then
  fail "$name.zip holds files it should not (above)"
fi

# The static runtime: the two programs import system libraries only.
for f in bin/zobekrun.exe bin/zobekrun.dll; do
  imports=$("$objdump" -p "$work/$name/$f" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
  for dll in $imports; do
    case $dll in
      kernel32.dll | msvcrt.dll | shell32.dll) ;;
      *) fail "$f imports $dll" ;;
    esac
  done
  echo "$f imports: $imports"
done

# A drive letter of its own in the Wine prefix that wine-run uses.
"$wine_run" "$work/$name/bin/zobekrun.exe" --version >/dev/null || fail "zobekrun.exe --version"
prefix=${ZBK_WINEPREFIX:-${TMPDIR:-/tmp}/zobekrun-wine-$(id -u)}
for letter in q r s t u v w x y; do
  if ln -s "$work" "$prefix/dosdevices/$letter:" 2>/dev/null; then
    drive=$prefix/dosdevices/$letter:
    break
  fi
done
[ -n "$drive" ] || fail "no free drive letter in $prefix/dosdevices"
letter=$(basename "$drive" | tr 'a-z' 'A-Z')
tool="$letter\\$name\\bin\\zobekrun.exe"

info=$(env -u ZOBEKRUN_MODULE "$wine_run" "$tool" info) || fail "zobekrun.exe info from $letter"
grep -qxF "module.path: $letter\\$name\\bin\\zobekrun.dll" <<<"$info" || fail "info: $(head -n 2 <<<"$info")"
grep -qxF 'record.name: "zobekrun"' <<<"$info" || fail "info: no record"
if [ -d "$(dirname "$0")/../../docs" ]; then
  grep -qxF "tool.user_guide: $letter\\$name\\guide\\guide.md" <<<"$info" || fail "info: $(head -n 1 <<<"$info")"
fi
arl=$(env -u ZOBEKRUN_MODULE "$wine_run" "$tool" arl --rule 24 0 0.5 3) || fail "zobekrun.exe arl from $letter"
arl=${arl%%  (*}
[ "$arl" = "397.4608178" ] || fail "arl --rule 24 0 0.5 3 gave '$arl'"
echo "from $letter: info and arl 0 0.5 3 = $arl"
