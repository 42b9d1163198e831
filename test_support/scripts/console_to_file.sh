#!/bin/sh
# Launch prefix of a node under test: runs it with its console output in the file LOG, where the test
# reads it (test_support/console_log_file.h). With --wait-for GATE it first holds the node back until
# the file GATE appears, which the test creates once its simulated devices and recorders are ready.
# Usage: console_to_file.sh [--wait-for GATE] LOG COMMAND...
if [ "$1" = "--wait-for" ]; then
  gate="$2"
  shift 2
  while [ ! -e "$gate" ]; do sleep 0.05; done
fi
log="$1"
shift
exec "$@" > "$log" 2>&1
