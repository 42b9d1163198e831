#!/usr/bin/env bash
# Installs what is missing, builds the workspace and runs the system on its simulated defaults: the
# Orbek base system on the simulated base and the Velkan car on its simulated road, side by side.
#   ./tools/run.sh                 both robots
#   ./tools/run.sh base|car        one robot
# Further arguments (NAME:=VALUE) go to the launch files.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
robot=all
case "${1:-}" in
  base | car | all) robot=$1; shift ;;
esac
install_deps
configure_and_build
source_workspace
# The simulated base's workcell database lives with the rest of the run's ROS state; an empty one on
# the first start, so that the QR-code localisation finds a database to load.
workcelldb=$ROS_HOME/workcell_db.yaml
[ -e "$workcelldb" ] || echo '[]' > "$workcelldb"
base_launch=$(rospack find orbek_bringup)/launch/orbek_sim.launch
car_launch=$(rospack find velkan_bringup)/launch/car_sim.launch
case $robot in
  base) exec roslaunch "$base_launch" workcelldb:="$workcelldb" "$@" ;;
  car) exec roslaunch "$car_launch" "$@" ;;
  *) exec roslaunch "$base_launch" "$car_launch" workcelldb:="$workcelldb" "$@" ;;
esac
