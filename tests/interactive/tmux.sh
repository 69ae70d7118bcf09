#!/bin/sh
# An interactive R session in tmux: a long loexp() shows its progress bar,
# Ctrl-C stops it within 2 s of the key, and the session goes on to compute.
# Prints "interactive: N passed, M failed".
#
# Usage: sh tests/interactive/tmux.sh R_LIBRARY_DIR
set -u
[ $# -eq 1 ] || { echo "usage: sh tests/interactive/tmux.sh R_LIBRARY_DIR" >&2; exit 2; }
command -v tmux >/dev/null || { echo "interactive: tmux is missing (make deps installs it)"; exit 1; }
session="quarnel-interactive-$$"
passed=0
failed=0
check() {
  if [ "$1" = 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "interactive: $2"; fi
}
pane() { tmux capture-pane -p -t "$session" -S -200; }
# wait_for PATTERN SECONDS: 0 when the pane shows PATTERN in time.
wait_for() {
  limit=$(($(date +%s) + $2))
  while [ "$(date +%s)" -le "$limit" ]; do
    pane | grep -q -- "$1" && return 0
    sleep 0.1
  done
  return 1
}
now() { date +%s.%N; }
trap 'tmux kill-session -t "$session" 2>/dev/null' EXIT
tmux new-session -d -s "$session" -x 150 -y 40 \
  "env R_LIBS='$1' R --vanilla --quiet --no-save" || { echo "interactive: 0 passed, 1 failed"; exit 1; }
wait_for '^>' 60
tmux send-keys -t "$session" 'library(quarnel); set.seed(1); y <- rnorm(2e6); cat("READY\n")' Enter
wait_for '^READY' 60
check $? "the session did not start"
tmux send-keys -t "$session" \
  'f <- loexp(y, 50, tolerance = 0, max_iter = 5000, method = "stable"); cat("FINISHED\n")' Enter
# The bar appears after 2 s of work.
wait_for 'loexp \[.*iteration' 30
check $? "no progress bar in the interactive session"
signalled=$(now)
tmux send-keys -t "$session" C-c
tmux send-keys -t "$session" 'cat("SUM", sum(1:10), "\n")' Enter
wait_for '^SUM 55' 30
status=$?
answered=$(now)
check $status "the session did not compute after the interrupt"
if [ $status = 0 ]; then
  latency=$(awk "BEGIN { printf \"%.3f\", $answered - $signalled }")
  echo "interactive: back at the prompt and computing $latency s after Ctrl-C"
  awk "BEGIN { exit !($latency < 2) }"
  check $? "the interrupt took $latency s (at most 2 s)"
fi
! pane | grep -q '^FINISHED'
check $? "the interrupted call finished"
[ $failed -eq 0 ] || pane | tail -n 20
echo "interactive: $passed passed, $failed failed"
[ $failed -eq 0 ]
