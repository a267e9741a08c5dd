#!/bin/bash
# Recordings in the formats people have, written by sox: the tests mark
# them (or see them refused) and compare with marks of the stored values.
# Usage: make-recordings.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
rm -f ./*.wav
# Square waves hold values for long runs; a slow sine repeats them in steps.
tone=(synth 0.25 sine 7 square 50)
sox -n -r 8000 -c 2 -b 8 -e unsigned-integer u8-stereo.wav "${tone[@]}"
sox -n -r 8000 -c 2 -b 16 -e signed-integer s16-stereo.wav "${tone[@]}"
sox -n -r 8000 -c 2 -b 24 -e signed-integer s24-stereo.wav "${tone[@]}"
sox -n -r 8000 -c 1 -b 32 -e signed-integer s32-mono.wav synth 0.25 square 30
sox -n -r 8000 -c 2 -b 32 -e floating-point f32-stereo.wav "${tone[@]}"
sox -n -r 8000 -c 1 -e mu-law mulaw.wav synth 0.25 sine 7
sox -n -r 8000 -c 2 -e a-law alaw-stereo.wav "${tone[@]}"
# sox's own G.711 decoding of those two, as 16-bit PCM.
sox mulaw.wav -e signed-integer -b 16 mulaw-s16.wav
sox alaw-stereo.wav -e signed-integer -b 16 alaw-stereo-s16.wav
sox -n -r 8000 -c 1 -b 64 -e floating-point f64.wav synth 0.25 sine 7
sox -n -r 8000 -c 1 -e ima-adpcm ima-adpcm.wav synth 0.25 sine 7
sox -n -r 8000 -c 1 -e ms-adpcm ms-adpcm.wav synth 0.25 sine 7
sox -n -r 8000 -c 1 -e gsm-full-rate gsm.wav synth 0.25 sine 7
