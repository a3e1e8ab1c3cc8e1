#!/bin/sh
# Starts a one-node Slurm cluster on this machine (munged, slurmctld and
# slurmd on localhost, with their own configuration, state and ports in a
# temporary folder), grades the walkthrough's submissions with its array job
# (examples/grading/slurm), and checks that the merged table and CSV are
# those of gradekit grading alone, with the class report beside them; that
# a submission Slurm refuses (a wrong partition, more tasks than
# MaxArraySize allows) leaves the previous results as they were; and that a
# task that fails is reported by the merge, which then fails with status 2.
# Four students of the compiled walkthrough, whose tasks each build their
# compiler and run it in the sandbox, give the table of gradekit alone too.
# The daemons are stopped at the end, also when a check fails.
# usage: slurm_check.sh EXAMPLEDIR BINDIR [COMPILEDDIR]
# Needs root and the packages slurm-wlm and munge (install-deps.sh --dev).
# Exit status 77 (skipped) without them, except under CI, where that fails.
set -u
ex=$1
bin=$2
compiled=${3:-}
. "$(dirname "$0")/../checklib.sh"

missing=
for prog in munged munge slurmctld slurmd sbatch squeue sinfo scontrol; do
    command -v "$prog" >/dev/null 2>&1 || missing="$missing $prog"
done
why=
[ -z "$missing" ] || why="missing:$missing (sh scripts/install-deps.sh --dev)"
[ "$(id -u)" -eq 0 ] || why="${why:+$why; }the daemons run as root here, and this is not root"
if [ -n "$why" ]; then
    echo "cannot start a Slurm cluster: $why"
    [ -n "${CI:-}" ] && exit 1
    exit 77
fi

# Every path of the cluster is under $tmp, which munged wants others to be
# able to traverse.
chmod 755 "$tmp"
c=$tmp/cluster
mkdir -p "$c/munge" "$c/state" "$c/spool" "$c/log" || exit 1
chmod 711 "$c/munge"

pids=
cleanup() {
    [ -n "$pids" ] || return 0
    # A finished job's step (slurmstepd) may still be ending: it goes before
    # the daemons, so that nothing of the cluster outlives the test.
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        [ -z "$(ls "$c/spool" 2>/dev/null | grep -v '^cred_state')" ] && break
        sleep 0.5
    done
    # shellcheck disable=SC2086
    kill $pids 2>/dev/null
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        # shellcheck disable=SC2086
        kill -0 $pids 2>/dev/null || return 0
        sleep 0.5
    done
    # shellcheck disable=SC2086
    kill -9 $pids 2>/dev/null
}
logs() {
    for f in "$c"/log/*; do
        echo "--- ${f##*/}"
        tail -n 20 "$f"
    done
}

# munge: its own key and socket.
dd if=/dev/urandom of="$c/munge/munge.key" bs=1024 count=1 2>/dev/null
chmod 600 "$c/munge/munge.key"
sock=$c/munge/munge.socket
munged --foreground --key-file="$c/munge/munge.key" --socket="$sock" \
    --pid-file="$c/munge/munged.pid" --seed-file="$c/munge/munged.seed" \
    --log-file="$c/log/munged.log" >"$c/log/munged.out" 2>&1 &
pids="$pids $!"
i=0
until munge -S "$sock" -n 2>/dev/null | unmunge -S "$sock" >/dev/null 2>&1; do
    i=$((i + 1))
    [ "$i" -le 50 ] || { logs; echo "FAIL: munged did not start"; exit 1; }
    sleep 0.2
done

# Two free ports on the loopback, so that another run or a site's own Slurm
# does not collide with this one.
set -- $(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s:
    x.bind(("127.0.0.1", 0))
print(*(x.getsockname()[1] for x in s))')
ctldport=$1 dport=$2
# The node as slurmd sees it (name, CPUs, sockets, cores, memory).
node=$(slurmd -C | sed -n 's/^\(NodeName=.*\)/\1/p' | sed 's/ RealMemory=[0-9]*//')
host=$(printf '%s\n' "$node" | sed 's/^NodeName=\([^ ]*\).*/\1/')
[ -n "$host" ] || { echo "FAIL: slurmd -C: no node line"; exit 1; }

export SLURM_CONF="$c/slurm.conf"
cat >"$SLURM_CONF" <<EOF
ClusterName=gradekit
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctldport
SlurmdPort=$dport
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$sock
CredType=cred/munge
MpiDefault=none
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MailProg=/bin/true
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerParameters=sched_interval=1
ReturnToService=2
StateSaveLocation=$c/state
SlurmdSpoolDir=$c/spool
SlurmctldPidFile=$c/slurmctld.pid
SlurmdPidFile=$c/slurmd.pid
SlurmctldLogFile=$c/log/slurmctld.log
SlurmdLogFile=$c/log/slurmd.log
MaxArraySize=5
$node NodeAddr=127.0.0.1 State=UNKNOWN
PartitionName=grading Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
slurmctld -D -f "$SLURM_CONF" >"$c/log/slurmctld.out" 2>&1 &
pids="$pids $!"
slurmd -D -f "$SLURM_CONF" >"$c/log/slurmd.out" 2>&1 &
pids="$pids $!"
i=0
until [ "$(sinfo -h -n "$host" -o %t 2>/dev/null)" = idle ]; do
    i=$((i + 1))
    [ "$i" -le 60 ] || { logs; echo "FAIL: the node did not come up"; exit 1; }
    sleep 0.5
done
echo "one-node cluster up: $host, slurmctld on port $ctldport, slurmd on $dport"

# Submits a run of submissions/ (or of the submissions given) with the
# walkthrough's submit.sh, gradekit getting $options, and waits for its merge
# job; $state is then the merge job's state and $exitcode its exit code.
options="-t 300"
run() {
    out=$(GRADEKIT=$bin/gradekit GRADEKIT_OPTIONS=$options sh "$work/slurm/submit.sh" ${1+-- "$@"}) ||
        { echo "$out"; logs; echo "FAIL: submit.sh"; exit 1; }
    echo "$out"
    merge=$(printf '%s\n' "$out" | sed -n 's/.*merge job \([0-9]*\).*/\1/p')
    [ -n "$merge" ] || { echo "FAIL: no merge job in '$out'"; exit 1; }
    i=0
    while squeue -h -j "$merge" 2>/dev/null | grep -q .; do
        i=$((i + 1))
        [ "$i" -le 600 ] || { squeue; logs; echo "FAIL: the jobs did not finish in 300 s"; exit 1; }
        sleep 0.5
    done
    job=$(scontrol show job "$merge" 2>/dev/null)
    state=$(printf '%s\n' "$job" | sed -n 's/.*JobState=\([A-Z]*\).*/\1/p')
    exitcode=$(printf '%s\n' "$job" | sed -n 's/.* ExitCode=\([0-9:]*\).*/\1/p')
}

# The walkthrough, graded alone and on the cluster, with what an archiver
# adds beside the students' folders, which neither grades.
work=$tmp/grading
cp -R "$ex" "$work" || exit 1
cd "$work" || exit 1
cp -R submissions/alice submissions/__MACOSX || exit 1
# -t: see check_walkthrough.sh.
"$bin/gradekit" -t 300 --csv "$tmp/local.csv" --gradebook "$tmp/local.gradebook" \
    >"$tmp/local.txt" 2>/dev/null
run
[ "$state" = COMPLETED ] || fail "merge job: state '$state'"

diff -u "$tmp/local.txt" table.txt || fail "the cluster's table differs from gradekit's alone"
# The same rows, whole reasons included; the times differ.
cut_seconds() { python3 -c '
import csv, sys
for r in csv.DictReader(open(sys.argv[1], newline="")):
    r.pop("seconds")
    print(r)' "$1"; }
cut_seconds "$tmp/local.csv" >"$tmp/local.rows"
cut_seconds grades.csv >"$tmp/cluster.rows" || fail "no grades.csv"
diff -u "$tmp/local.rows" "$tmp/cluster.rows" || fail "the cluster's CSV differs from gradekit's alone"
cmp -s "$tmp/local.gradebook" gradebook.csv ||
    fail "the cluster's gradebook.csv differs from gradekit's alone"
python3 -c 'import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])' grades.xml ||
    fail "grades.xml does not parse"
grep -q '<td style="background: #e03131; color: #fff"><details><summary>wrong output' \
    report.html || fail "report.html: no cell of bob's wrong output"
n=$(ls rows/*.csv | wc -l)
[ "$n" -eq 4 ] || fail "$n files of rows, expected one per submission (4)"

# Submissions that Slurm refuses leave the results of the last run.
mkdir "$tmp/kept" &&
    cp -R grades.csv gradebook.csv grades.xml report.html table.txt rows submissions.list \
        "$tmp/kept" || exit 1
unchanged() {
    for f in grades.csv gradebook.csv grades.xml report.html table.txt rows submissions.list; do
        diff -r "$tmp/kept/$f" "$f" >/dev/null || fail "$1: $f changed"
    done
}
GRADEKIT=$bin/gradekit sh slurm/submit.sh -p nosuch >"$tmp/out" 2>&1 &&
    fail "a wrong partition: submit.sh succeeded"
grep -q "nothing was changed" "$tmp/out" || fail "a wrong partition: $(cat "$tmp/out")"
unchanged "a wrong partition"
# MaxArraySize=5: array tasks 1 to 4.
cp -R submissions/alice submissions/erin || exit 1
GRADEKIT=$bin/gradekit sh slurm/submit.sh >"$tmp/out" 2>&1 &&
    fail "5 submissions: submit.sh succeeded"
grep -q "5 submissions, but Slurm's MaxArraySize (5) allows array tasks 1 to 4" "$tmp/out" ||
    fail "5 submissions: $(cat "$tmp/out")"
unchanged "5 submissions"
rm -rf submissions/erin
[ -z "$(squeue -h 2>/dev/null)" ] || fail "jobs left after refused submissions: $(squeue)"

# A task that fails: bob's cannot keep its files (-o), since kept/bob is a
# file. The merge names bob and fails.
mkdir -p kept && : >kept/bob
options="-t 300 -o kept"
run
[ "$state:$exitcode" = FAILED:2:0 ] || fail "merge after a failed task: state '$state:$exitcode'"
grep -qx "gradekit: no rows for bob: did its grading job fail?" table.txt ||
    fail "merge after a failed task: $(cat table.txt)"
[ ! -e grades.csv ] || fail "merge after a failed task: grades.csv written"
[ ! -e report.html ] || fail "merge after a failed task: report.html written"
[ ! -e gradebook.csv ] || fail "merge after a failed task: gradebook.csv written"

# The compiled walkthrough: four students, one task each (MaxArraySize).
if [ -n "$compiled" ]; then
    cp -R "$compiled" "$tmp/compiled" || exit 1
    cd "$tmp/compiled" || exit 1
    set -- submissions/grace submissions/heidi submissions/ivan submissions/mallory
    "$bin/gradekit" --csv "$tmp/c-local.csv" "$@" >"$tmp/c-local.txt" 2>"$tmp/err"
    st=$?
    if [ "$st" -eq 2 ] && grep -q "the sandbox cannot start" "$tmp/err"; then
        echo "the compiled class is not graded here: $(cat "$tmp/err")"
    else
        [ "$st" -eq 1 ] || fail "compiled, gradekit alone: exit status $st: $(cat "$tmp/err")"
        options=
        run "$@"
        [ "$state" = COMPLETED ] || fail "compiled, merge job: state '$state'"
        diff -u "$tmp/c-local.txt" table.txt || fail "compiled: the cluster's table differs"
        cut_seconds "$tmp/c-local.csv" >"$tmp/c-local.rows"
        cut_seconds grades.csv >"$tmp/c-cluster.rows" || fail "compiled: no grades.csv"
        diff -u "$tmp/c-local.rows" "$tmp/c-cluster.rows" || fail "compiled: the cluster's CSV differs"
    fi
fi

finish "Slurm array job and merge: the same table and rows as gradekit alone; refused submissions and failed tasks"
