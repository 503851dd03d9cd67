# Reading apt's plan before anything is installed; sourced by tools/setup.sh and by its test.
# The set-up only adds packages: a plan that takes a package away is not carried out.

# kv_plan_removals: reads `apt-get -s install ...` output on standard input and prints, one a
# line, each package the plan would remove (a package that gives way to one of another
# architecture, or that conflicts with a new one, is removed in the plan too). Prints nothing
# for a plan that only installs, upgrades or configures.
kv_plan_removals() {
  local word name rest
  while read -r word name rest; do
    [ "$word" = "Remv" ] && printf '%s\n' "$name"
  done
  return 0
}

# kv_is_installed PACKAGE: whether dpkg has the package installed. PACKAGE may carry an
# architecture (libx11-dev:i386); without one it means the machine's own architecture or
# "all" (once both architectures of a package are installed, a bare name matches both).
kv_is_installed() {
  local want=${1#*:} name=${1%%:*} arch status
  [ "$want" != "$1" ] || want=$(dpkg --print-architecture)
  while read -r arch status; do
    [ "$status" = "install ok installed" ] || continue
    [ "$arch" = "$want" ] || [ "$arch" = all ] && return 0
  done < <(dpkg-query -W -f='${Architecture} ${Status}\n' "$name" 2>/dev/null || true)
  return 1
}

# kv_has_candidate POLICY: whether `apt-cache policy PACKAGE` output names a version to install.
kv_has_candidate() {
  local line
  while IFS= read -r line; do
    case "$line" in
      *"Candidate: (none)"*) return 1 ;;
      *"Candidate: "?*) return 0 ;;
    esac
  done <<<"$1"
  return 1
}

# kv_install PACKAGE...: installs them with "${APT[@]}" (apt-get and its options) after reading
# apt's plan; when the plan removes any package, installs nothing, names those packages and
# exits. Runs kv_update first (which the caller defines) unless KV_UPDATED is set.
kv_install() {
  [ $# -gt 0 ] || return 0
  [ -n "${KV_UPDATED:-}" ] || { kv_update; KV_UPDATED=1; }
  local plan removed
  plan=$("${APT[@]}" install -s -y --no-install-recommends "$@" 2>&1) ||
    { echo "setup: apt cannot install $*:" >&2; printf '%s\n' "$plan" | tail -15 >&2; exit 1; }
  removed=$(kv_plan_removals <<<"$plan")
  if [ -n "$removed" ]; then
    {
      echo "setup: installing $* would remove or replace these packages of this machine:"
      printf '  %s\n' $removed
      echo "setup: nothing was installed; install the packages above by hand if that is what you want"
    } >&2
    exit 1
  fi
  echo "setup: installing $*"
  "${APT[@]}" install -y -qq --no-install-recommends "$@" >/dev/null
}
