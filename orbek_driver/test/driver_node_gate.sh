#!/bin/sh
# Launch prefix of the driver under test: holds it back until the test has its simulated base and
# recorders ready (the file SOCKET.go appears), then runs it with its console output in SOCKET.log.
socket="$1"
shift
while [ ! -e "$socket.go" ]; do sleep 0.05; done
exec "$@" > "$socket.log" 2>&1
