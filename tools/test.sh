#!/usr/bin/env bash
# Installs what is missing, builds the workspace and its tests, and runs every test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_deps
configure_and_build
cmake --build "$BUILD" -j"$JOBS" --target tests
source_workspace
ctest --test-dir "$BUILD" --output-on-failure --no-tests=error -j"$JOBS" --timeout 900
