#!/usr/bin/env bash
# Installs what is missing, builds the workspace and runs the system on its simulated default.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_deps
configure_and_build
source_workspace
exec roslaunch orbek_bringup orbek_sim.launch "$@"
