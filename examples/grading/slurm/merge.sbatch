#!/bin/sh
# The last job of a grading run: merges the rows of the N tasks of the array
# (rows/1.csv ... rows/N.csv) into grades.csv, the gradebook (gradebook.csv),
# grades.xml (JUnit XML), the class report (report.html) and the table,
# which is this job's output (table.txt). submit.sh submits it
# with --dependency=afterany on the array, so it runs even when a task
# failed; the merge expects every submission of submissions.list, so it
# names each one whose task left no rows, and ends with status 2. It gets
# $GRADEKIT_OPTIONS as the tasks do, so that a -r REFDIR gives it the tests'
# settings (visibility, max_ratio) too.
#
#   sbatch --dependency=afterany:JOBID merge.sbatch N
#SBATCH --job-name=gradekit-merge
#SBATCH --ntasks=1
#SBATCH --time=00:10:00
#SBATCH --output=table.txt
set -u
n=${1:?usage: sbatch merge.sbatch N}
set --
i=1
while [ "$i" -le "$n" ]; do
    # A task that failed may have written no file.
    [ -e "rows/$i.csv" ] && set -- "$@" "rows/$i.csv"
    i=$((i + 1))
done
# shellcheck disable=SC2086 # the options are words
${GRADEKIT:-gradekit} ${GRADEKIT_OPTIONS:-} --csv grades.csv --gradebook gradebook.csv \
    --junit grades.xml --html report.html --expect-from submissions.list --merge "$@"
st=$?
[ "$st" -le 1 ] || exit "$st"
exit 0
