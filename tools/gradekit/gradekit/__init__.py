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

The modules, one concern each:
  cli          the command line: options, usage and help, main
  formats      the table of output formats, and the writing of outputs
  reference    the reference folder: its tests and their settings
  runner       the bounded runner: process groups, limits, output caps
  checks       the program test, the table test and their reasons
  grader       grading one submission: each test's check made into a row
  kept         the files of -o kept for each submission's student
  rows         rows, their verdicts and columns; the CSV format
  journal      the rows file of a grading run: fingerprint, resume
  merge        --merge: the rows of --one jobs, checked whole
  submissions  which folders are graded, and --list
  pool         grading many on this machine, and --one
  progress     the progress line
  signals      what SIGINT, SIGTERM and SIGHUP do
  text         escaping, names and numbers as every output writes them
  output       writing a file whole, in place, or to standard output
  errors       trouble, and the exit statuses
  table, junit, results_json, html_report: the output formats

Standard library only; runs from the source tree (python3 -m gradekit with
this folder's parent on the path) or as one zip application (build/bin).
"""
