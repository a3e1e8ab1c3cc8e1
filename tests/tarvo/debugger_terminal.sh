#!/bin/sh
# tarvo --debug on a real terminal: tmux runs it in a pane of its own
# server; keys are sent with send-keys and the screen is read with
# capture-pane (which shows tabs as blanks). Checks the prompt, an empty line repeating the last step,
# the up arrow recalling a command from the history, a stop line that
# follows an open OUTPUT line on a line of its own, Ctrl-C stopping a run
# that loops forever and dropping a half-typed line at the prompt, the
# status at the end of the input (Ctrl-D), list's marker of the line about
# to run, and displays at every stop, after the OUTPUT that the run wrote.
#   debugger_terminal.sh TARVO
# Exits 77 (skipped) when tmux is missing.
set -u
tarvo=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
command -v tmux >/dev/null || { echo "tmux is missing"; exit 77; }
tmp=$(mktemp -d)
# Each session has a tmux server of its own, on a socket in $tmp.
servers=0
sock=$tmp/tmux.0
trap 'for s in "$tmp"/tmux.*; do tmux -S "$s" kill-server 2>/dev/null; done; rm -rf "$tmp"' EXIT
failures=0

printf 'init @0\nld r1 #3\nld r2 #0\nadd r2 r2 r1\nemit r2\nsub r1 r1 #1\nifnz r1 @8\nreturn\n' \
    >"$tmp/sum.s"
printf 'init @0\nld r1 #0\nadd r1 r1 #1\njump @4\n' >"$tmp/loop.s"

# screen: the pane's text, without the blank lines after it.
screen() { tmux -S "$sock" capture-pane -p -t debug 2>&1 | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }

# wait_for TEXT: until a line of the screen holds TEXT (10 s at most).
wait_for() {
    i=0
    while [ $i -lt 100 ]; do
        screen | grep -qF -- "$1" && return 0
        sleep 0.1
        i=$((i + 1))
    done
    echo "FAIL: no '$1' on the screen:"
    screen
    failures=$((failures + 1))
    return 1
}

# start PROGRAM: tarvo --debug in a fresh pane of 120 by 60 that stays after
# tarvo ends and then shows its status.
start() {
    servers=$((servers + 1))
    sock=$tmp/tmux.$servers
    tmux -S "$sock" -f /dev/null new-session -d -s debug -x 120 -y 60 \
        "cd '$tmp' && '$tarvo' --debug -s 1 $1; echo \"[status \$?]\"; sleep 60"
    wait_for "(tarvo)"
}

keys() { tmux -S "$sock" send-keys -t debug "$@"; }

# --- the prompt, the repeat, the history, an open OUTPUT line -------------
start sum.s
keys step Enter && wait_for "3: ld r2 #0"
keys Enter && wait_for "4: add r2 r2 r1"
keys "print r1" Enter && wait_for "r1 = 3"
keys Up Up Enter && wait_for "5: emit r2"
keys Enter && wait_for "6: sub r1 r1 #1"
keys "print r2" Enter && wait_for "r2 = 3"
keys C-d && wait_for "[status 0]"
expected='(tarvo) step
Starting sum.s (seed 1).
3: ld r2 #0
(tarvo)
4: add r2 r2 r1
(tarvo) print r1
r1 = 3
(tarvo) step
5: emit r2
(tarvo)
OUTPUT 3
6: sub r1 r1 #1
(tarvo) print r2
r2 = 3
(tarvo)
quit
[status 0]'
if [ "$(screen)" != "$expected" ]; then
    echo "FAIL: the session's screen differs; expected:"
    echo "$expected"
    echo "--- actual:"
    screen
    failures=$((failures + 1))
fi

# --- list's marker and the displays ------------------------------------------
start sum.s
keys "display r2" Enter && wait_for "1: r2 = 0"
keys "display/x r1" Enter && wait_for "2: /x r1 = 0x00000000"
keys "break 5" Enter && wait_for "Breakpoint 1 at @12: line 5."
keys run Enter && wait_for "2: /x r1 = 0x00000003"
keys list Enter && wait_for "=> 5"
keys continue Enter && wait_for "1: r2 = 5"
keys Enter && wait_for "1: r2 = 6"
keys "undisplay 1" Enter && wait_for "Deleted display 1."
keys rc Enter && wait_for "Breakpoint 1, @12 (going back)"
keys C-d && wait_for "[status 0]"
expected='(tarvo) display r2
1: r2 = 0
(tarvo) display/x r1
2: /x r1 = 0x00000000
(tarvo) break 5
Breakpoint 1 at @12: line 5.
(tarvo) run
Starting sum.s (seed 1).
Breakpoint 1, @12
5: emit r2
1: r2 = 3
2: /x r1 = 0x00000003
(tarvo) list
   1    init @0
   2    ld r1 #3
   3    ld r2 #0
   4    add r2 r2 r1
=> 5    emit r2
   6    sub r1 r1 #1
   7    ifnz r1 @8
   8    return
(tarvo) continue
OUTPUT 3
Breakpoint 1, @12
5: emit r2
1: r2 = 5
2: /x r1 = 0x00000002
(tarvo)
OUTPUT 5
Breakpoint 1, @12
5: emit r2
1: r2 = 6
2: /x r1 = 0x00000001
(tarvo) undisplay 1
Deleted display 1.
(tarvo) rc
Stepped back over 1 emit and the end of an OUTPUT line: the line will be written again from its start.
Breakpoint 1, @12 (going back)
5: emit r2
2: /x r1 = 0x00000002
(tarvo)
quit
[status 0]'
if [ "$(screen)" != "$expected" ]; then
    echo "FAIL: the screen of list and the displays differs; expected:"
    echo "$expected"
    echo "--- actual:"
    screen
    failures=$((failures + 1))
fi

# --- Ctrl-C -----------------------------------------------------------------
start loop.s
keys run Enter && wait_for "Starting loop.s (seed 1)."
sleep 0.3
keys C-c && wait_for "Interrupted."
wait_for "4: jump @4"
keys "print r" && wait_for "(tarvo) print r"
keys C-c && sleep 0.3
keys "back 3" Enter && wait_for "3: add r1 r1 #1"
keys "quit" Enter && wait_for "[status 0]"
# The half-typed line stays on the screen but does not run.
if screen | grep -qF 'print: "r'; then
    echo "FAIL: a line dropped by Ctrl-C ran:"
    screen
    failures=$((failures + 1))
fi

if [ $failures -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "the terminal sessions passed"
