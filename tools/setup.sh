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
    if [ -n "${ZBK_LOG:-}" ]; then
      # Quiet form: apt's output goes to the log, its end to the terminal on failure.
      if ! { apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing; } \
        >>"$ZBK_LOG" 2>&1; then
        tail -n 20 "$ZBK_LOG" >&2
        echo "zobekrun: installing the packages failed; the whole log is $ZBK_LOG" >&2
        exit 1
      fi
    else
      apt-get update
      DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
    fi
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

# zbk_quiet_stage NAME COMMAND...   runs one stage with its output appended to
#                             $ZBK_LOG, and prints one line: its name and wall
#                             time, or on failure the end of the log and where
#                             the whole log is (then exits with its status).
zbk_quiet_stage() {
  local name=$1 start=$SECONDS rc=0
  shift
  printf 'zobekrun: %s ... ' "$name" >&2
  "$@" >>"$ZBK_LOG" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "failed (exit $rc)" >&2
    tail -n 30 "$ZBK_LOG" >&2
    echo "zobekrun: $name failed; the whole log is $ZBK_LOG" >&2
    exit "$rc"
  fi
  echo "done in $((SECONDS - start)) s" >&2
}

# zbk_stage NAME COMMAND...   runs one stage and reports its wall time on
#                             standard error.
zbk_stage() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  echo "zobekrun: stage '$name' took $((SECONDS - start)) s" >&2
}
