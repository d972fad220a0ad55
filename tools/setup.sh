# Shared by the scripts of tools/ that build or install (sourced, not run).
#
# zbk_require PACKAGE...   installs the Debian packages that are missing when
#                          run as root; otherwise prints the one apt-get line
#                          that installs them and exits with status 1.
# zbk_jobs                 parallel build jobs: $ZBK_JOBS, else all cores.

zbk_missing() {
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      printf '%s\n' "$p"
    fi
  done
}

zbk_require() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "zobekrun: not a Debian system; make sure these are installed: $*" >&2
    return 0
  fi
  local missing
  missing=$(zbk_missing "$@" | tr '\n' ' ')
  missing=${missing% }
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "zobekrun: installing $missing" >&2
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
  else
    echo "zobekrun: missing packages: $missing" >&2
    echo "install them (as root) with:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends $missing" >&2
    exit 1
  fi
}

zbk_jobs() {
  if [ -n "${ZBK_JOBS:-}" ]; then
    printf '%s\n' "$ZBK_JOBS"
  else
    nproc 2>/dev/null || echo 2
  fi
}

# zbk_stage NAME COMMAND...   runs one stage and reports its wall time on
#                             standard error.
zbk_stage() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  echo "zobekrun: stage '$name' took $((SECONDS - start)) s" >&2
}
