#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Speaks the test fixture: a few sentences of synthetic speech, 16 kHz mono 16-bit WAV.
#   make_speech.sh OUT.wav
set -euo pipefail
out=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
espeak-ng -s 150 -w "$tmp/speech.wav" \
  "Media servers, gateways and recorders are often built as pipelines. When a packet is lost on
   the way, the decoder fills the gap from what it heard before, and the next good frame fades
   back into the received signal. Seven, eight, nine, ten. The quick brown fox jumps over the
   lazy dog."
gst-launch-1.0 -q filesrc location="$tmp/speech.wav" ! wavparse ! audioconvert ! audioresample ! \
  audio/x-raw,format=S16LE,rate=16000,channels=1 ! wavenc ! filesink location="$out"
