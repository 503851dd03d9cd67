#!/usr/bin/env bash
# Runs a JACK server for the tests in place of this script (same pid): jackd NAME with the
# dummy back-end at 48000 Hz and 256 frames, reserving no audio device, in synchronous mode:
# each cycle waits for every client's process call, so an emulated (slow) client is not left
# a cycle behind a native server, which loses the MIDI events of the cycles it missed.
#
#   jackd.sh NAME
#
# The server is the machine's own jackd (the library's i386 client library talks to it). jackd
# finds its back-ends by listing its driver folder; an i386 jackd run by user-mode emulation
# cannot list a folder whose directory offsets are 64 bits wide (ext4's), so the drivers are
# listed from a folder of links on /dev/shm (tmpfs), which it is pointed at.
set -eu
name=$1
drivers=/dev/shm/kv-jack-drivers-$(id -u)
if [ ! -e "$drivers/jack_dummy.so" ]; then
  dummy=""
  for dir in /usr/lib/x86_64-linux-gnu/jack /usr/lib/i386-linux-gnu/jack /usr/lib32/jack /usr/lib/jack /usr/local/lib/jack; do
    [ -e "$dir/jack_dummy.so" ] && { dummy=$dir/jack_dummy.so; break; }
  done
  [ -n "$dummy" ] || { echo "jackd.sh: JACK's dummy back-end is not installed" >&2; exit 1; }
  mkdir -p "$drivers"
  ln -s "$dummy" "$drivers/jack_dummy.so" 2>/dev/null || [ -e "$drivers/jack_dummy.so" ]
fi
export JACK_DRIVER_DIR=$drivers JACK_NO_AUDIO_RESERVATION=1
exec jackd -S -n "$name" -d dummy -r 48000 -p 256
