#!/bin/bash
# The shards of a batch as a Slurm job array on a one-node Slurm brought up
# in a scratch folder (munged, slurmctld and slurmd in the foreground, their
# own sockets and ports), the join a job that depends on the array: the
# joined marks must be byte for byte those of a single run. Skipped (77)
# where slurm-wlm is not installed.
#   slurm_shards_test.sh BIN_DIR   (VQX_WINEPREFIX: a prefix with the DLLs registered)
for tool in munged slurmctld slurmd sbatch; do
    command -v "$tool" > /dev/null || { echo "slurm_shards_test: $tool is not installed (slurm-wlm): skipped"; exit 77; }
done
source "$(dirname "${BASH_SOURCE[0]}")/scripttest.sh"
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

# The cluster: one node of four processors, everything in $WORK/slurm.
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
NodeName=$NODE CPUs=4 State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$S/slurm.conf"
for i in $(seq 50); do [ -S "$S/munge.sock" ] && break; sleep 0.1; done
slurmctld -D -i -f "$SLURM_CONF" > "$S/slurmctld.out" 2>&1 &
DAEMONS+=($!)
slurmd -D -f "$SLURM_CONF" -N "$NODE" > "$S/slurmd.out" 2>&1 &
DAEMONS+=($!)
up=no
for i in $(seq 100); do
    if sinfo -h -o %T 2> /dev/null | grep -q idle; then up=yes; break; fi
    sleep 0.2
done
[ "$up" = yes ] || fail "the one-node Slurm did not come up"

cd "$WORK"
python3 "$HERE/makewav.py" long.wav 70000000 1 4
python3 "$HERE/makewav.py" stereo.wav 2000000 2 5
INPUTS=(long.wav stereo.wav)
MARKS=(long.wav.marks stereo.wav.ch1.marks stereo.wav.ch2.marks)
"$RUN" "$BIN/vqxmark.exe" --quiet "${INPUTS[@]}"
mkdir single
mv "${MARKS[@]}" single/

# The README's job array, and the join after it.
cat > shards.sh << JOB
#!/bin/bash
#SBATCH --array=1-4
#SBATCH --cpus-per-task=1
"$RUN" "$BIN/vqxmark.exe" --quiet -j "\$SLURM_CPUS_PER_TASK" \\
    --shard "\$SLURM_ARRAY_TASK_ID/\$SLURM_ARRAY_TASK_COUNT" ${INPUTS[*]}
JOB
ARRAY=$(sbatch --parsable --chdir="$WORK" --output="$WORK/shard-%a.txt" shards.sh)
JOIN=$(sbatch --parsable --chdir="$WORK" --output="$WORK/join.txt" --dependency="afterok:$ARRAY" \
    --wrap "\"$RUN\" \"$BIN/vqxmark.exe\" --quiet --join ${INPUTS[*]}")
for i in $(seq 600); do
    [ -z "$(squeue -h -j "$ARRAY,$JOIN" 2> /dev/null)" ] && break
    sleep 0.5
done
states=$(scontrol show job "$JOIN" 2> /dev/null | grep -o "JobState=[A-Z_]*" || true)
[ "$states" = "JobState=COMPLETED" ] || fail "the join job ended $states: $(cat "$WORK"/shard-*.txt "$WORK/join.txt" 2> /dev/null)"
for m in "${MARKS[@]}"; do
    cmp "$m" "single/$m" || fail "$m joined from the Slurm array differs from a single run's"
done
echo "slurm_shards_test: a job array of 4 shards and the join after it: ${#MARKS[@]} marks files identical to a single run"
