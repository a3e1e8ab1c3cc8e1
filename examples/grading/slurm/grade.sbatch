#!/bin/sh
# One task of the grading array: task i grades the submission folder on line
# i of the list into rows/i.csv. submit.sh submits it as
#
#   sbatch --array=1-N grade.sbatch LIST
#
# from the grading folder, which every node must see at the same path.
# gradekit comes from PATH, or from $GRADEKIT; $GRADEKIT_OPTIONS (such as
# "-r REFDIR --max-steps N") are passed to it. Change the limits below to
# your site's.
#SBATCH --job-name=gradekit
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --time=00:30:00
#SBATCH --output=rows/%a.log
set -u
list=${1:?usage: sbatch --array=1-N grade.sbatch LIST}
i=${SLURM_ARRAY_TASK_ID:?not an array task}
sub=$(sed -n "${i}p" "$list")
if [ -z "$sub" ]; then
    echo "grade.sbatch: no line $i in $list" >&2
    exit 2
fi
# shellcheck disable=SC2086 # the options are words
${GRADEKIT:-gradekit} ${GRADEKIT_OPTIONS:-} --one "$sub" --csv "rows/$i.csv"
st=$?
# Status 1 only says that a test failed: the task did its work.
[ "$st" -le 1 ] || exit "$st"
exit 0
