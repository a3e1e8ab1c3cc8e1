#!/bin/sh
# Grades submission folders on a Slurm cluster: an array job with one task per
# submission (grade.sbatch), then a merge job (merge.sbatch) that writes
# grades.csv, the gradebook (gradebook.csv), grades.xml, the class report
# (report.html) and the table (table.txt) into this folder.
#
#   sh slurm/submit.sh [SBATCH-OPTION...] [-- SUBMISSION...]
#
# Run it in the grading folder (reference/ and submissions/), on a file
# system that every node mounts; without submissions it grades the folders
# of submissions/ that gradekit --list names (hidden folders and __MACOSX
# are not students'). The sbatch options (a partition, an account, a larger
# --time) go to both jobs. It prints the two job ids; the merge job's state
# tells when the run is over:
#
#   squeue -j MERGEJOB      # gone when done
#   cat table.txt
#
# The list of the submissions is submissions.list, which the merge expects:
# a task that failed is reported there by name, and the merge job fails.
# The results of the previous run are removed only once both jobs are
# submitted (the array held until then), so a submission that Slurm refuses
# leaves them as they were. Slurm's MaxArraySize (1001 by default) bounds
# the submissions of one run.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
gradekit=${GRADEKIT:-gradekit}
opts=
while [ $# -gt 0 ]; do
    case $1 in
    --) shift; break ;;
    *) opts="$opts $1"; shift ;;
    esac
done
new=submissions.list.new
trap 'rm -f "$new" "$new.given"' EXIT
# shellcheck disable=SC2086 # the options are words
$gradekit ${GRADEKIT_OPTIONS:-} --list "$@" >"$new.given" || exit 2
: >"$new"
while IFS= read -r s; do
    (cd "$s" && pwd) >>"$new"
done <"$new.given"
n=$(wc -l <"$new")
max=$(scontrol show config 2>/dev/null | sed -n 's/^MaxArraySize *= *\([0-9]*\).*/\1/p')
if [ -n "$max" ] && [ "$n" -ge "$max" ]; then
    echo "submit.sh: $n submissions, but Slurm's MaxArraySize ($max) allows array tasks" \
        "1 to $((max - 1)): nothing was submitted" >&2
    exit 2
fi
mkdir -p rows
# shellcheck disable=SC2086
array=$(sbatch --parsable --hold $opts --array="1-$n" "$here/grade.sbatch" submissions.list) ||
    { echo "submit.sh: the array job was not submitted; nothing was changed" >&2; exit 2; }
array=${array%%;*}
# shellcheck disable=SC2086
if ! merge=$(sbatch --parsable $opts --dependency="afterany:$array" "$here/merge.sbatch" "$n"); then
    scancel "$array" || :
    echo "submit.sh: the merge job was not submitted; nothing was changed" >&2
    exit 2
fi
merge=${merge%%;*}
# Both are in: the previous run's results go, this run's list takes its
# place, and the array may start.
rm -f rows/*.csv rows/*.log grades.csv gradebook.csv grades.xml report.html table.txt
mv "$new" submissions.list
if ! scontrol release "$array"; then
    scancel "$array" "$merge" || :
    echo "submit.sh: the array job $array could not be released; both jobs were cancelled" >&2
    exit 2
fi
echo "grading $n submissions: array job $array, merge job $merge"
