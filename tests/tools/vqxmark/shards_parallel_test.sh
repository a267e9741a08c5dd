#!/bin/bash
# The shards of a batch run through GNU parallel on this machine, as a
# cluster would run them on its nodes, then joined: the joined marks must be
# byte for byte those of a single run. A missing, foreign or unfinished part
# must stop the join with an error that names the part, and leave no marks.
#   shards_parallel_test.sh BIN_DIR   (VQX_WINEPREFIX: a prefix with the DLLs registered)
source "$(dirname "${BASH_SOURCE[0]}")/scripttest.sh"
cd "$WORK"
vqxmark() { "$RUN" "$BIN/vqxmark.exe" "$@"; }

# A file large enough for two ranges of 64 MiB, a stereo one and a small one.
python3 "$HERE/makewav.py" long.wav 80000000 1 1
python3 "$HERE/makewav.py" stereo.wav 3000000 2 2
python3 "$HERE/makewav.py" short.wav 100000 1 3
INPUTS=(long.wav stereo.wav short.wav)
MARKS=(long.wav.marks stereo.wav.ch1.marks stereo.wav.ch2.marks short.wav.marks)

vqxmark --quiet -j 4 "${INPUTS[@]}"
mkdir single
mv "${MARKS[@]}" single/

# run_shards WHAT ARG...: the four shards of parallel's command ARG... at
# once (the share in {}), each one's standard error kept in its own file. A
# shard that fails is told by its exit status (and signal) and what it said.
run_shards() {
    local what=$1 status=0
    shift
    rm -f shards.log shard-*.err
    parallel --will-cite --halt now,fail=1 -j 4 --joblog shards.log "$@" '2>' 'shard-{}.err' ::: 1 2 3 4 ||
        status=$?
    [ "$status" -eq 0 ] && return
    local seq exitval signal
    while IFS=$'\t' read -r seq _ _ _ _ _ exitval signal _; do
        [ "$seq" != Seq ] && { [ "$exitval" != 0 ] || [ "$signal" != 0 ]; } || continue
        echo "$what: shard $seq/4 exited with $exitval (signal $signal), saying: $(cat "shard-$seq.err" 2>/dev/null)" >&2
    done < shards.log
    fail "$what: GNU parallel exited with $status"
}

# Four shards, two graphs each, four at once.
run_shards "shards of the batch" "$RUN" "$BIN/vqxmark.exe" --quiet -j 2 --shard {}/4 "${INPUTS[@]}"
ls long.wav.marks.part*of* > /dev/null || fail "the shards wrote no part files"
vqxmark --quiet --join "${INPUTS[@]}"
for m in "${MARKS[@]}"; do
    cmp "$m" "single/$m" || fail "$m joined from the shards differs from a single run's"
done
if ls ./*.part*of* > /dev/null 2>&1; then fail "the join left part files behind"; fi
echo "shards through GNU parallel: ${#MARKS[@]} marks files joined, identical to a single run"

# The same batch named by a wildcard that the tool expands (cmd leaves it to
# the program; quoted, parallel's shell does not expand it), the marks in a
# folder of their own, the share given as --shard=K/N: every shard sees the
# batch in the same order, and the join finds the parts in that folder.
mkdir out
run_shards "shards of *.wav" "$RUN" "$BIN/vqxmark.exe" --quiet -j 2 --shard={}/4 -O out "'*.wav'"
vqxmark --quiet --join '*.wav' --output-dir=out
for m in "${MARKS[@]}"; do
    cmp "out/$m" "single/$m" || fail "out/$m joined from the shards of *.wav differs from a single run's"
done
if ls out/*.part*of* > /dev/null 2>&1; then fail "the join of *.wav left part files behind"; fi
echo "shards of *.wav into -O out: ${#MARKS[@]} marks files joined, identical to a single run"

# expect_refused NAME TEXT: the join of long.wav fails saying TEXT and writes no marks.
expect_refused() {
    rm -f long.wav.marks
    local status=0
    vqxmark --quiet --join long.wav 2> err.txt || status=$?
    [ "$status" -eq 1 ] || fail "$1: the join exited with $status, not 1"
    grep -qF "$2" err.txt || fail "$1: the join said '$(cat err.txt)', not '$2'"
    [ ! -e long.wav.marks ] || fail "$1: the join wrote marks"
    echo "$1: refused: $(tr -d '\r' < err.txt)"
}
shard_all() {
    rm -f long.wav.marks.part*
    for k in 1 2 3 4; do vqxmark --quiet --shard "$k/4" long.wav; done
}

shard_all
rm long.wav.marks.part2of2
expect_refused "missing part" "missing part file long.wav.marks.part2of2"

shard_all
cp long.wav other.wav
printf '\x01\x02' | dd of=other.wav bs=1 seek=60000 conv=notrunc status=none
for k in 1 2 3 4; do vqxmark --quiet --shard "$k/4" other.wav; done
mv other.wav.marks.part1of2 long.wav.marks.part1of2
expect_refused "foreign part" "long.wav.marks.part1of2: a part of another input"

shard_all
truncate -s -30 long.wav.marks.part1of2
expect_refused "unfinished part" "long.wav.marks.part1of2: incomplete"

shard_all
vqxmark --quiet --shard 1/1 long.wav # one share: the whole file, part1of1
expect_refused "part of another plan" "a part of a plan of"
echo "shards_parallel_test: passed"
