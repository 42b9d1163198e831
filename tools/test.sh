#!/usr/bin/env bash
# Installs what is missing, builds the workspace and its tests, and runs every test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_deps
configure_and_build
cmake --build "$BUILD" -j"$JOBS" --target tests
source_workspace
# The simulated base is a thread on a loaded machine, not hardware: stretch its time-outs and reply
# delays alike so that replies sent at once are not lost to scheduling.
export KOPRA_SIM_TIME_SCALE=${KOPRA_SIM_TIME_SCALE:-10}
ctest --test-dir "$BUILD" --output-on-failure --no-tests=error -j"$JOBS" --timeout 900
