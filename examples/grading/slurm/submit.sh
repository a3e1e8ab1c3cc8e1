#!/bin/sh
# Grades submission folders on a Slurm cluster: an array job with one task per
# submission (grade.sbatch), then a merge job (merge.sbatch) that writes
# grades.csv, grades.xml and the table (table.txt) into this folder.
#
#   sh slurm/submit.sh [SBATCH-OPTION...] [-- SUBMISSION...]
#
# Run it in the grading folder (reference/ and submissions/), on a file
# system that every node mounts; without submissions it grades
# submissions/*. The sbatch options (a partition, an account, a larger
# --time) go to both jobs. It prints the two job ids; the merge job's state
# tells when the run is over:
#
#   squeue -j MERGEJOB      # gone when done
#   cat table.txt
#
# Slurm's MaxArraySize (1001 by default) bounds the submissions of one run.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
opts=
while [ $# -gt 0 ]; do
    case $1 in
    --) shift; break ;;
    *) opts="$opts $1"; shift ;;
    esac
done
[ $# -gt 0 ] || set -- submissions/*/
mkdir -p rows
rm -f rows/*.csv rows/*.log grades.csv grades.xml table.txt
: >submissions.list
for s in "$@"; do
    [ -d "$s" ] || { echo "submit.sh: no submission folder '$s'" >&2; exit 2; }
    (cd "$s" && pwd) >>submissions.list
done
n=$(wc -l <submissions.list)
# shellcheck disable=SC2086 # the options are words
array=$(sbatch --parsable $opts --array="1-$n" "$here/grade.sbatch" submissions.list)
array=${array%%;*}
# shellcheck disable=SC2086
merge=$(sbatch --parsable $opts --dependency="afterany:$array" "$here/merge.sbatch" "$n")
merge=${merge%%;*}
echo "grading $n submissions: array job $array, merge job $merge"
