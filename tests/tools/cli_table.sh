#!/usr/bin/env bash
# The command line of one family of tools, as a user meets it: each row runs a tool with its
# arguments and checks the exit code and what it printed on which stream.
#
#   cli_table.sh FAMILY TOOL_PATH...      (FAMILY: makers, pictures, editor, sheets, benches, jack, threadhost)
#
# Streams: "help" is the usage on stdout and nothing on stderr; "err" is lines on stderr that all
# start with "PROGRAM: " (progress, then the message), the last matching the pattern, and nothing
# on stdout; "out" is stdout matching the pattern.
set -u
family=$1
shift
declare -A tool
for path in "$@"; do tool[$(basename "$path")]=$path; done

work=$(mktemp -d /tmp/kvclitableXXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0

fixtures() {
  "${tool[kvmkdesign]}" --out "$work/design.bin" >/dev/null || { echo "kvmkdesign failed"; exit 1; }
  head -c 200 /dev/urandom >"$work/junk.bin"
  printf 'this is a text file, not a design\n' >"$work/text.txt"
  head -c 300 "$work/design.bin" >"$work/cut.bin"
  : >"$work/empty.bin"
}

# row NAME CODE STREAM PATTERN TOOL ARGS...
row() {
  local name=$1 code=$2 stream=$3 pattern=$4 program=$5
  shift 5
  local out="$work/out" err="$work/err"
  timeout 300 "${tool[$program]}" "$@" >"$out" 2>"$err" </dev/null
  local got=$?
  local why=""
  [ "$got" = "$code" ] || why="exit code $got, not $code"
  case $stream in
    help)
      head -n1 "$out" | grep -q "^usage: $program" || why="$why; no usage on stdout"
      [ -s "$err" ] && why="$why; stderr not empty"
      ;;
    err)
      grep -qv "^$program: " "$err" && why="$why; a line on stderr does not start with \"$program: \""
      tail -n1 "$err" | grep -qE -- "$pattern" || why="$why; the last line on stderr does not match /$pattern/"
      [ -s "$out" ] && why="$why; stdout not empty"
      ;;
    out)
      grep -qE -- "$pattern" "$out" || why="$why; stdout does not match /$pattern/"
      ;;
  esac
  if [ -n "$why" ]; then
    failures=$((failures + 1))
    echo "FAIL $program $name: ${why#; }"
    echo "  stdout: $(head -c 400 "$out")"
    echo "  stderr: $(head -c 400 "$err")"
  else
    echo "ok   $program $name"
  fi
}

# The rows every tool shares: --help, -h, and an unknown option.
common() {
  local program=$1
  row "--help" 0 help "" "$program" --help
  row "-h among others" 0 help "" "$program" --whatever -h
  row "unknown option" 2 err "unknown option --frobnicate" "$program" --frobnicate
}

case $family in
makers)
  fixtures
  t=${tool[korvalumen.so]}
  common kvmkdesign
  row "none" 2 err "no --out given" kvmkdesign
  row "unwritable output" 3 err "cannot write $work/none/d.bin" kvmkdesign --out "$work/none/d.bin"
  row "design" 0 out "synth design, 1 inputs, 2 outputs" kvmkdesign --out "$work/d2.bin"
  row "type not a number" 2 err "--type takes a whole number from 1 to 999, not \"half\"" kvmkdesign --out "$work/d3.bin" --type half
  row "type without a row" 2 err "no component type has the id 380" kvmkdesign --out "$work/d3.bin" --type 380
  row "type with a symbol but no row" 2 err "no component type has the id 429" kvmkdesign --out "$work/d3.bin" --type 429
  row "oscillator without a type" 2 err "--as-oscillator takes --type, in the synth" kvmkdesign --out "$work/d3.bin" --as-oscillator
  row "type in every voice" 0 out "synth design, 1 inputs, 2 outputs, .*type 30 \(Delay by One Sample\) in every voice" kvmkdesign --out "$work/d3.bin" --type 30
  row "type as the oscillator" 0 out "type 33 \(Sine\) in place of the oscillator" kvmkdesign --out "$work/d3.bin" --type 33 --as-oscillator
  row "type in the effect" 0 out "effect design, 2 inputs, 2 outputs, type 15 \(Stream Add\) between the left input and output" kvmkdesign --out "$work/d3.bin" --effect --type 15
  row "type without stream pins" 0 out "type 439 \(Boolean And\) unlinked" kvmkdesign --out "$work/d3.bin" --type 439
  [ -e "$work/d3.bin" ] && "${tool[kvmkplugin]}" --template "$t" --out "$work/p3.so" --design "$work/d3.bin" >/dev/null 2>&1 ||
    { echo "FAIL kvmkdesign --type: kvmkplugin does not take the design it wrote"; failures=$((failures + 1)); }
  common kvmkplugin
  row "none" 2 err "no --template given" kvmkplugin
  row "missing template" 1 err "cannot read the template $work/no.so: no such file" kvmkplugin --template "$work/no.so" --out "$work/p.so"
  row "text as template" 1 err "the template $work/text.txt is not a library" kvmkplugin --template "$work/text.txt" --out "$work/p.so"
  row "missing design" 1 err "cannot read $work/no.bin: no such file" kvmkplugin --template "$t" --out "$work/p.so" --design "$work/no.bin"
  row "junk design" 1 err "$work/junk.bin does not hold a design" kvmkplugin --template "$t" --out "$work/p.so" --design "$work/junk.bin"
  row "text design" 1 err "$work/text.txt does not hold a design" kvmkplugin --template "$t" --out "$work/p.so" --design "$work/text.txt"
  row "cut-short design" 1 err "$work/cut.bin does not hold a design: it ends too early" kvmkplugin --template "$t" --out "$work/p.so" --design "$work/cut.bin"
  row "empty design" 1 err "$work/empty.bin does not hold a design: the file is empty" kvmkplugin --template "$t" --out "$work/p.so" --design "$work/empty.bin"
  row "unwritable output" 3 err "cannot write $work/none/p.so: no such folder" kvmkplugin --template "$t" --out "$work/none/p.so" --design "$work/design.bin"
  row "negative parameters" 2 err "--params takes a whole number from 0 to 10000, not \"-3\"" kvmkplugin --template "$t" --out "$work/p.so" --params -3
  row "too many programs" 2 err "--programs takes a whole number from 0 to 10000" kvmkplugin --template "$t" --out "$work/p.so" --programs 99999
  row "zoom not a number" 2 err "--zoom takes a number from 1 to 200, not \"abc\"" kvmkplugin --template "$t" --out "$work/p.so" --zoom abc
  row "zoom too large" 2 err "--zoom takes a number from 1 to 200" kvmkplugin --template "$t" --out "$work/p.so" --zoom 1000
  row "ID with a forbidden character" 2 err "the unique ID \"Kv<1\" holds '<'" kvmkplugin --template "$t" --out "$work/p.so" --id "Kv<1"
  row "ID of three characters" 2 err "must have four characters" kvmkplugin --template "$t" --out "$work/p.so" --id Kv1
  row "option value that looks like an option" 2 err "unknown option --synth-x" kvmkplugin --template "$t" --synth-x --out "$work/p.so"
  row "counts from the design" 0 out "synth, unique ID KvLm, 1 programs, 1 parameters" kvmkplugin --template "$t" --out "$work/p.so" --design "$work/design.bin"
  row "counts given" 0 out "effect, unique ID KvLm, 3 programs, 0 parameters" kvmkplugin --template "$t" --out "$work/p.so" --design "$work/design.bin" --effect --programs 3 --params 0
  [ -e "$work/none" ] && { echo "FAIL a refused run left a folder behind"; failures=$((failures + 1)); }
  ;;
pictures)
  fixtures
  common kvpanelpng
  row "none" 2 err "no --design given" kvpanelpng
  row "missing design" 1 err "cannot read $work/no.bin: no such file" kvpanelpng --design "$work/no.bin" --out "$work/p.png"
  row "damaged design" 1 err "$work/junk.bin does not hold a design" kvpanelpng --design "$work/junk.bin" --out "$work/p.png"
  row "unwritable output" 3 err "cannot write $work/none/p.png" kvpanelpng --design "$work/design.bin" --out "$work/none/p.png"
  row "zoom out of range" 2 err "--zoom takes a number from 1 to 64" kvpanelpng --design "$work/design.bin" --out "$work/p.png" --zoom 0
  row "panel" 0 out "front panel 160 x 80 pixels" kvpanelpng --design "$work/design.bin" --out "$work/p.png"
  ;;
editor)
  fixtures
  common kveditor
  row "none" 2 err "no design file given" kveditor
  row "missing design" 1 err "cannot read $work/no.bin: no such file" kveditor "$work/no.bin" --png "$work/e.png"
  row "damaged design" 1 err "$work/cut.bin does not hold a design" kveditor "$work/cut.bin" --png "$work/e.png"
  row "unwritable output" 3 err "cannot write $work/none/e.png" kveditor "$work/design.bin" --png "$work/none/e.png" --size 300x200
  row "size out of range" 2 err "--size takes WIDTHxHEIGHT, each a whole number from 200 to 8000" kveditor "$work/design.bin" --size 10x10
  row "two design files" 2 err "unexpected argument" kveditor "$work/design.bin" "$work/design.bin"
  ;;
sheets)
  for program in kv_drawsheet kv_symbolsheet kv_widgetsheet kv_panelsheet kv_controlsheet; do
    common $program
    row "unwritable output" 3 err "cannot write $work/none/s.png" $program "$work/none/s.png"
    row "a negative number is an option" 2 err "unknown option -5" $program "$work/s.png" -5
  done
  row "too large zoom" 2 err "zoom takes a whole number from 1 to 32, not \"1000\"" kv_symbolsheet "$work/s.png" 1000
  row "last below first" 2 err "the last type id \(3\) is below the first \(5\)" kv_symbolsheet "$work/s.png" 2 5 3
  row "first row past the end" 2 err "first row takes a whole number from 0 to" kv_panelsheet "$work/s.png" 1000 5
  row "no rows" 2 err "row count takes a whole number from 1 to" kv_panelsheet "$work/s.png" 0 0
  row "first row past the end" 2 err "first row takes a whole number from 0 to" kv_controlsheet "$work/s.png" 1000 5
  row "two rows" 0 out "s.png: 2 components" kv_panelsheet "$work/s.png" 0 2
  ;;
benches)
  for program in kv_asmbench kv_asmlangbench kv_drawbench kv_voicebench kvstandins kvcomponentref; do
    common $program
  done
  row "unwritable output" 3 err "cannot write $work/none/c.md" kvcomponentref --out "$work/none/c.md"
  row "a negative number is an option" 2 err "unknown option -5" kv_asmbench -5
  row "too few iterations" 2 err "iterations takes a whole number from 50 to 1000000" kv_asmbench 3
  row "not a number" 2 err "frames takes a whole number from 1 to 100000, not \"many\"" kv_drawbench many
  row "no argument" 2 err "unexpected argument" kv_asmlangbench 5
  row "voices out of range" 2 err "--voices takes a whole number from 1 to 128" kv_voicebench --voices 0
  row "voice counts out of order" 2 err "--time-voices takes rising voice counts from 1 to 128, as 16,64,128" kv_voicebench --time-table --time-voices 4,1
  mkdir "$work/tmp"
  export TMPDIR="$work/tmp"
  row "missing plug-in" 1 err "$work/no.so does not open as a plug-in" kv_voicebench --plugin "$work/no.so" --no-count --no-load --no-recompile --seconds 0.1
  unset TMPDIR
  leftovers=$(ls "$work/tmp" | wc -l)
  [ "$leftovers" = 0 ] || { echo "FAIL kv_voicebench left $leftovers temporary folders"; failures=$((failures + 1)); }
  ;;
jack)
  # No server by this name runs: one line says so, without the lines of the audio layers.
  export JACK_DEFAULT_SERVER=kv_no_server_$$
  for program in kv_componentbench kv_devicebench; do
    common $program
    row "seconds out of range" 2 err "seconds takes a whole number from 1 to 3600" $program 0
    row "no JACK server" 1 err "no JACK server \"kv_no_server_$$\" is running" $program 1
    lines=$(wc -l <"$work/err")
    [ "$lines" = 1 ] || { echo "FAIL $program without a server printed $lines lines on stderr"; failures=$((failures + 1)); }
  done
  ;;
threadhost)
  fixtures
  "${tool[kvmkplugin]}" --template "${tool[korvalumen.so]}" --design "$work/design.bin" --out "$work/synth.so" >/dev/null ||
    { echo "kvmkplugin failed"; exit 1; }
  common kvthreadhost
  row "none" 2 err "no plug-in given" kvthreadhost
  row "missing plug-in" 1 err "cannot load $work/no.so" kvthreadhost --no-editor "$work/no.so"
  row "rounds out of range" 2 err "--rounds takes a whole number from 1 to 100000, not \"0\"" kvthreadhost --rounds 0 "$work/synth.so"
  row "block not a number" 2 err "--block takes a whole number from 1 to 16384, not \"many\"" kvthreadhost --block many "$work/synth.so"
  row "two plug-ins" 2 err "unexpected argument" kvthreadhost "$work/synth.so" "$work/synth.so"
  row "rounds" 0 out "kvthreadhost: 2 rounds, [0-9]+ blocks, unloaded" kvthreadhost --no-editor --rounds 2 "$work/synth.so"
  ;;
*)
  echo "unknown family $family"
  exit 2
  ;;
esac
echo "$failures failures"
[ "$failures" = 0 ]
