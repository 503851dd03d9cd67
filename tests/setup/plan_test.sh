#!/usr/bin/env bash
# The set-up's reading of apt's answers, on recorded answers: no network, no apt.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../tools/setup-plan.sh"
passed=0 failed=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED: %s\n  expected: %q\n  got:      %q\n' "$1" "$2" "$3"
  fi
}

nothing='Reading package lists...
Building dependency tree...
libx11-dev:i386 is already the newest version (2:1.8.4-2+deb12u2).
0 upgraded, 0 newly installed, 0 to remove and 88 not upgraded.'
installs='The following NEW packages will be installed:
  libgsm1 sox
The following packages will be upgraded:
  libc6
1 upgraded, 2 newly installed, 0 to remove and 87 not upgraded.
Inst libc6 [2.36-9+deb12u4] (2.36-9+deb12u10 Debian:12.15/oldstable [amd64])
Inst libgsm1 (1.0.22-1 Debian:12.15/oldstable [amd64])
Inst sox (14.4.2+git20190427-3.1 Debian:12.15/oldstable [amd64])
Conf libc6 (2.36-9+deb12u10 Debian:12.15/oldstable [amd64])
Conf libgsm1 (1.0.22-1 Debian:12.15/oldstable [amd64])
Conf sox (14.4.2+git20190427-3.1 Debian:12.15/oldstable [amd64])'
removes='The following packages will be REMOVED:
  jackd2 python3-minimal yq
4 upgraded, 15 newly installed, 3 to remove and 79 not upgraded.
Remv jackd2 [1.9.21~dfsg-3]
Remv yq [3.1.0-3]
Remv python3-minimal [3.11.2-1+b1]
Inst python3-minimal:i386 (3.11.2-1+b1 Debian:12.15/oldstable [i386])
Inst python3-dbus:i386 (1.3.2-4+b1 Debian:12.15/oldstable [i386])
Conf python3-minimal:i386 (3.11.2-1+b1 Debian:12.15/oldstable [i386])'

check "a plan with nothing to do removes nothing" "" "$(kv_plan_removals <<<"$nothing")"
check "installs and upgrades remove nothing" "" "$(kv_plan_removals <<<"$installs")"
check "every removed package is named" $'jackd2\nyq\npython3-minimal' "$(kv_plan_removals <<<"$removes")"

# Policy answers: a long answer is read whole (a reader that stops at the candidate line
# must not turn into "not offered").
long=$'dpf-plugins-vst:i386:\n  Installed: (none)\n  Candidate: 1.5-1\n  Version table:\n'
for i in $(seq 1 5000); do long+="     1.5-$i 500 http://deb.example/debian bookworm/main i386 Packages"$'\n'; done
offered() { if kv_has_candidate "$1"; then echo yes; else echo no; fi; }
check "policy: a long answer with a candidate" yes "$(offered "$long")"
check "policy: no candidate" no "$(offered $'x:\n  Installed: (none)\n  Candidate: (none)\n')"
check "policy: an empty answer" no "$(offered "")"

# kv_install with a stand-in apt-get: a removing plan installs nothing and names the packages;
# an adding plan installs.
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
cat >"$fake/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "$*" >>"$KV_FAKE_LOG"
case " $* " in
  *" -s "*) cat "$KV_FAKE_PLAN" ;;
esac
FAKE
chmod +x "$fake/apt-get"
export KV_FAKE_LOG=$fake/log KV_FAKE_PLAN=$fake/plan
APT=("$fake/apt-get")
KV_UPDATED=1
printf '%s\n' "$removes" >"$fake/plan"
: >"$fake/log"
message=$( (kv_install jackd2:i386) 2>&1 >/dev/null)
status=$?
check "a removing plan stops the set-up" 1 "$status"
check "a removing plan installs nothing" 1 "$(wc -l <"$fake/log")"
case "$message" in
  *"would remove or replace"*"  jackd2"*"  yq"*"  python3-minimal"*) check "the message names them" ok ok ;;
  *) check "the message names them" "names jackd2 yq python3-minimal" "$message" ;;
esac
printf '%s\n' "$installs" >"$fake/plan"
: >"$fake/log"
(kv_install sox) >/dev/null 2>&1
check "an adding plan installs" 0 "$?"
check "an adding plan is simulated, then installed" \
  $'install -s -y --no-install-recommends sox\ninstall -y -qq --no-install-recommends sox' "$(cat "$fake/log")"

echo "setup plan: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
