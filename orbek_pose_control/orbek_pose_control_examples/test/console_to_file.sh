#!/bin/sh
# Launch prefix: runs the node with its console output in the file LOG, where the test reads it.
log="$1"
shift
exec "$@" > "$log" 2>&1
