"""gradekit: grades students' submissions with the graders' toolkit.

For every submission folder and every test of the reference folder:
 - a program test NAME (reference NAME.expected) runs the submission's NAME.s
   through tarvo under a step and an output limit, checks the format of its
   OUTPUT lines with vostel and kelvast (reference NAME.kelvast, optional) and
   compares the values that fendra extracts with NAME.expected; with the
   reference compiler's program (reference NAME.s), it also sets the
   submission's instruction count against the reference's;
 - a table test NAME (reference NAME.tt) compares the submission's NAME.tt
   with the reference table using dolvek.
With a [compile] table in reference/gradekit.toml, a program test's program is
what the submission's compiler writes from the test's source (NAME and the
table's suffix): the compile stage (compiling) copies the submission, builds
it once and runs the compiler per test, each step in the sandbox (sandbox:
bubblewrap, or unconfined with the same limits).
Each row gets one verdict of a fixed list (rows.VERDICTS). How a tarvo run
ended comes from its report (--report), not from its messages.

Each submission is graded by a job that shares nothing with the others
(`gradekit --one SUBMISSION` writes its rows as CSV), so any engine that runs
commands on many machines can spread the work; `gradekit --merge` builds the
table and the other outputs from the rows of such jobs, and with --expect it
knows which submissions must have rows, so a job that failed is not lost. A
grading of many on one machine writes each submission's rows to a rows file
as soon as they are done (--rows, or -o), which --resume continues.

A submission is a student's work and is not trusted: a file that is a
symbolic link or not a regular file is not run, and what a run writes is read
in bounded memory. Every program runs in a process group of its own, which an
interrupt or the wall-clock limit stops as a whole.

Each module holds one concern, which its first line names.

Standard library only; runs from the source tree (python3 -m gradekit with
this folder's parent on the path) or as one zip application (build/bin).
"""
