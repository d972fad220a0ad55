#!/usr/bin/env bash
# The Debian packages: made with CPack from the build tree, their contents
# and control fields checked, then unpacked into a scratch root (and, as root,
# installed there with dpkg --root), where the tool runs and finds its module;
# lintian finds nothing in either package that packaging/lintian does not
# override with its reason.
#
#   package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
runtime=$work/out/zobekrun_${version}_amd64.deb
dev=$work/out/zobekrun-dev_${version}_amd64.deb
[ -f "$runtime" ] || fail "no $(basename "$runtime"): $(ls "$work/out")"
[ -f "$dev" ] || fail "no $(basename "$dev"): $(ls "$work/out")"

contents() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort; }
contents "$runtime" > "$work/runtime.files"
contents "$dev" > "$work/dev.files"
echo "zobekrun: "; sed 's/^/  /' "$work/runtime.files"
echo "zobekrun-dev: "; sed 's/^/  /' "$work/dev.files"

# What each package holds, and that nothing is in both.
for f in usr/bin/zobekrun usr/lib/zobekrun/zobekrun.so usr/share/man/man1/zobekrun.1.gz \
         usr/share/doc/zobekrun/README.md usr/share/doc/zobekrun/LICENSE \
         usr/share/doc/zobekrun/copyright usr/share/doc/zobekrun/changelog.gz usr/share/lintian/overrides/zobekrun; do
  grep -qx "$f" "$work/runtime.files" || fail "zobekrun lacks $f"
done
for f in usr/include/zobekrun/host_abi.h usr/include/zobekrun/zobekrun.h usr/include/zobekrun/numeric/exp.h \
         usr/include/zobekrun/host/reference_host.h usr/lib/libzobekrun.a usr/lib/libzobekrun_host.a \
         usr/lib/cmake/zobekrun/zobekrunConfig.cmake usr/lib/cmake/zobekrun/zobekrunConfigVersion.cmake \
         usr/lib/pkgconfig/zobekrun.pc usr/lib/pkgconfig/zobekrun-host.pc usr/share/doc/zobekrun-dev/copyright \
         usr/share/doc/zobekrun-dev/changelog.gz usr/share/lintian/overrides/zobekrun-dev; do
  grep -qx "$f" "$work/dev.files" || fail "zobekrun-dev lacks $f"
done
if grep -v '^usr/\(bin\|lib/zobekrun\|share/man\|share/doc/zobekrun\)/\|^usr/share/lintian/overrides/zobekrun$' "$work/runtime.files"; then
  fail "zobekrun holds development files (above)"
fi
if grep -E '^usr/(bin|lib/zobekrun|share/man)/' "$work/dev.files"; then fail "zobekrun-dev holds runtime files (above)"; fi

# Control fields.
field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$runtime" Package)" = zobekrun ] || fail "Package: $(field "$runtime" Package)"
[ "$(field "$runtime" Version)" = "$version" ] || fail "Version: $(field "$runtime" Version)"
[ "$(field "$runtime" Architecture)" = amd64 ] || fail "Architecture"
# The runtime package depends on the package of every shared library the tool
# and the module load (dpkg-shlibdeps writes Depends, so a new library of the
# link joins it by itself).
depends=$(field "$runtime" Depends)
grep -q 'libc6' <<<"$depends" || fail "zobekrun Depends: $depends"
dpkg-deb -x "$runtime" "$work/needed"
owner() {  # the Debian package that holds the library file $1 (as dpkg names its path, with or without /usr)
  local path
  for path in "$1" "$(realpath "$1")" "${1#/usr}" "/usr$1"; do
    dpkg -S "$path" 2>/dev/null | sed -n '1s/:.*//p' | grep . && return 0
  done
  return 1
}
for f in usr/bin/zobekrun usr/lib/zobekrun/zobekrun.so; do
  while read -r library; do
    package=$(owner "$library") || fail "$f loads $library, which no installed package holds"
    sed 's/, */\n/g; s/|/\n/g' <<<"$depends" | awk '{print $1}' | grep -qxF "$package" || fail "zobekrun Depends ($depends) lacks $package, for $library of $f"
  done < <(ldd "$work/needed/$f" | awk '$2 == "=>" && $3 ~ /^\// {print $3} $1 ~ /^\// {print $1}')
done
[ "$(field "$dev" Depends)" = "zobekrun (= $version)" ] || fail "zobekrun-dev Depends: $(field "$dev" Depends)"

# lintian: no error, warning or information tag on either package beyond the
# overrides (an override that no longer matches fails too), pedantic tags
# shown for information.
command -v lintian >/dev/null || fail "lintian is not installed (tools/run-tests installs it)"
if ! lintian --fail-on error,warning,info -I --pedantic \
       "$runtime" "$dev" >"$work/lintian.log" 2>&1; then
  cat "$work/lintian.log" >&2
  fail "lintian (above)"
fi
echo "lintian:"; grep -v "^running with root privileges" "$work/lintian.log" | sed "s/^/  /" || true

# The licence and changelog as Debian keeps them.
dpkg-deb -x "$runtime" "$work/root"
grep -q 'License: Apache-2.0' "$work/root/usr/share/doc/zobekrun/copyright" || fail "copyright"
zcat "$work/root/usr/share/doc/zobekrun/changelog.gz" | head -n 1 | grep -q "^zobekrun ($version)" ||
  fail "changelog: $(zcat "$work/root/usr/share/doc/zobekrun/changelog.gz" | head -n 1)"

# The packaged binaries carry no symbol tables.
for f in usr/bin/zobekrun usr/lib/zobekrun/zobekrun.so; do
  if readelf -S "$work/root/$f" | grep -q '\.symtab'; then fail "$f is not stripped"; fi
done

# The tool runs from the scratch root and uses the module beside it.
tool=$work/root/usr/bin/zobekrun
"$tool" --version | grep -q "^zobekrun " || fail "--version: $("$tool" --version)"
"$tool" --version
grep -qx "module.path: $work/root/usr/lib/zobekrun/zobekrun.so" <<<"$("$tool" info)" || fail "info from the root"
[ "$("$tool" arl --rule 24 --exact 0 0.1 2.7 | awk '{print $1, $2}')" = "368.99373397677022 0x40770FE65599326F" ] ||
  fail "arl from the root"

# Unpacked by dpkg into a root with a package database of its own, where
# that is allowed (as root). The scratch root has no shell, so the packages
# are unpacked and not configured: configuring would run the maintainer
# scripts (CPack's ldconfig call) on this machine instead.
if [ "$(id -u)" = 0 ]; then
  admin=$work/dpkg-root/var/lib/dpkg
  mkdir -p "$admin/updates" "$admin/info" && touch "$admin/status"
  dpkg --root="$work/dpkg-root" --force-depends --unpack "$runtime" "$dev" >/dev/null
  dpkg --root="$work/dpkg-root" -L zobekrun-dev | grep -qx /usr/include/zobekrun/host_abi.h || fail "dpkg -L zobekrun-dev"
  dpkg --root="$work/dpkg-root" -L zobekrun | grep -qx /usr/lib/zobekrun/zobekrun.so || fail "dpkg -L zobekrun"
  "$work/dpkg-root/usr/bin/zobekrun" --version | grep -q '^commit: ' || fail "--version after dpkg -i"
fi
echo "package test passed"
