#!/bin/bash
# The README's Slurm recipe, taken from README.md's own text, run as printed
# (the recordings' folder put in) after the documented install in a fresh
# prefix, on a one-node Slurm brought up in a scratch folder (munged,
# slurmctld and slurmd in the foreground, their own sockets and ports): the
# joined marks must be byte for byte those of a single run; and with one task
# failing, the join must fail naming the missing part, not stay pending.
# Skipped (77) where slurm-wlm is not installed.
#   slurm_shards_test.sh BIN_DIR BUILD_DIR
for tool in munged slurmctld slurmd sbatch; do
    command -v "$tool" > /dev/null || { echo "slurm_shards_test: $tool is not installed (slurm-wlm): skipped"; exit 77; }
done
source "$(dirname "${BASH_SOURCE[0]}")/scripttest.sh"
source "$HERE/readmetext.sh"
BUILD=$2
DAEMONS=()
stop_daemons() {
    for pid in "${DAEMONS[@]}"; do kill "$pid" 2> /dev/null || true; done
    for pid in "${DAEMONS[@]}"; do wait "$pid" 2> /dev/null || true; done
}
AT_EXIT+=(stop_daemons)
# What the daemons said, with the failure.
fail() {
    echo "slurm_shards_test: $*" >&2
    tail -n 5 "$WORK"/slurm/*.log >&2 || true
    exit 1
}

# The cluster: one node of eight processors (the recipe's tasks ask for eight),
# everything in $WORK/slurm.
S="$WORK/slurm"
mkdir -p "$S/state" "$S/spool"
NODE="$(hostname -s)"
PORT=$((20000 + RANDOM % 20000))
head -c 1024 /dev/urandom > "$S/munge.key"
chmod 600 "$S/munge.key"
munged --foreground --force --socket="$S/munge.sock" --key-file="$S/munge.key" --pid-file="$S/munged.pid" \
    --log-file="$S/munged.log" --seed-file="$S/munged.seed" > "$S/munged.out" 2>&1 &
DAEMONS+=($!)
cat > "$S/slurm.conf" << CONF
ClusterName=vqxtest
SlurmctldHost=$NODE
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$S/munge.sock
CredType=cred/munge
StateSaveLocation=$S/state
SlurmdSpoolDir=$S/spool
SlurmctldPidFile=$S/slurmctld.pid
SlurmdPidFile=$S/slurmd.pid
SlurmctldLogFile=$S/slurmctld.log
SlurmdLogFile=$S/slurmd.log
SlurmctldPort=$PORT
SlurmdPort=$((PORT + 1))
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
ReturnToService=2
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
NodeName=$NODE CPUs=8 State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$S/slurm.conf"
# Daemons come up in their own time, slowly on a busy machine: each wait is
# for the state it needs, within a minute.
for i in $(seq 600); do [ -S "$S/munge.sock" ] && break; sleep 0.1; done
[ -S "$S/munge.sock" ] || fail "munged made no socket within 60 s: $(cat "$S/munged.log" 2> /dev/null)"
slurmctld -D -i -f "$SLURM_CONF" > "$S/slurmctld.out" 2>&1 &
DAEMONS+=($!)
slurmd -D -f "$SLURM_CONF" -N "$NODE" > "$S/slurmd.out" 2>&1 &
DAEMONS+=($!)
up=no
for i in $(seq 300); do
    if sinfo -h -o %T 2> /dev/null | grep -q idle; then up=yes; break; fi
    sleep 0.2
done
[ "$up" = yes ] || fail "the one-node Slurm did not come up (no idle node) within 60 s"

install_release "$BUILD" "$WORK/prefix"
make_recordings
cd "$DATA"

# The recipe as the README prints it, in the recordings' folder.
readme_block "A Slurm job array, \`shards.sh\`" | sed "s#/shared/recordings#$DATA#g" > shards.sh
SUBMIT=$(readme_block "submitted with the join after it" | sed "s#/shared/recordings#$DATA#g")
grep -q "#SBATCH --array" shards.sh && grep -q "sbatch" <<< "$SUBMIT" || fail "no Slurm recipe in the README"

# run_recipe LABEL: submits as printed, waits (bounded) for the array and the
# join to leave the queue, and sets JOIN_STATE and JOIN_OUT.
run_recipe() {
    local submitted join
    submitted=$(bash -c "$SUBMIT" 2>&1) || fail "$1: the submission failed: $submitted"
    join=$(grep -o "Submitted batch job [0-9]*" <<< "$submitted" | grep -o "[0-9]*$") ||
        fail "$1: the join was not submitted: $submitted"
    for i in $(seq 600); do
        [ -z "$(squeue -h 2> /dev/null)" ] && break
        sleep 0.5
    done
    [ -z "$(squeue -h 2> /dev/null)" ] || fail "$1: jobs still queued after 300 s: $(squeue 2>&1)"
    JOIN_STATE=$(scontrol show job "$join" 2> /dev/null | grep -o "JobState=[A-Z_]*" || true)
    JOIN_OUT=$(cat "slurm-$join.out" 2> /dev/null || true)
}

run_recipe "the recipe"
[ "$JOIN_STATE" = "JobState=COMPLETED" ] ||
    fail "the join job ended $JOIN_STATE: $JOIN_OUT $(cat slurm-*_*.out 2> /dev/null)"
for m in "${MARKS[@]}"; do
    cmp "$m" "$WORK/single/$m" || fail "$m joined from the Slurm array differs from a single run's"
done
echo "slurm_shards_test: the README's job array of 8 shards and its join: ${#MARKS[@]} marks files identical to a single run"

# A task that fails (the node's wine fails for task 1): the join runs all the
# same, fails, and names the part that is missing.
rm -f ./*.marks ./*.part* slurm-*.out
mkdir -p "$WORK/failing"
cat > "$WORK/failing/wine" << SHIM
#!/bin/sh
[ "\$SLURM_ARRAY_TASK_ID" = 1 ] && { echo "wine: this node cannot run it" >&2; exit 1; }
exec "$(command -v wine)" "\$@"
SHIM
chmod +x "$WORK/failing/wine"
PATH="$WORK/failing:$PATH" run_recipe "a failing task"
[ "$JOIN_STATE" = "JobState=FAILED" ] || fail "with a failed task the join ended $JOIN_STATE: $JOIN_OUT"
grep -q "day1.wav.marks.part1of" <<< "$JOIN_OUT" ||
    fail "the failed join does not name the missing part: $JOIN_OUT"
[ ! -e day1.wav.marks ] || fail "the failed join wrote day1.wav.marks"
echo "slurm_shards_test: with task 1 failed the join failed: $(grep -m1 "day1.wav.marks.part1of" <<< "$JOIN_OUT")"
