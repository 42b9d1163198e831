# Sourced by the project's scripts: installs, configures and builds the workspace, and sets up the
# environment ROS tools and tests run in.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build}
JOBS=${JOBS:-$(nproc)}

# Debian's ROS tools, not a pyenv python, must come first.
export PATH=/usr/bin:/bin:$PATH
export ROS_HOSTNAME=localhost
export ROS_HOME=$BUILD/ros_home
export ROS_LOG_DIR=$BUILD/ros_home/log
mkdir -p "$ROS_LOG_DIR"

install_deps() {
  "$ROOT/tools/install-deps.sh"
}

configure_and_build() {
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$BUILD" -j"$JOBS"
  # catkin caches the test environment at configure time, leaving out devel folders that did not
  # exist yet (python messages, libraries): configure once more now that they do.
  cmake "$BUILD" > /dev/null
}

source_workspace() {
  set +u
  # shellcheck disable=SC1091
  source "$BUILD/devel/setup.bash"
  set -u
  export PATH=/usr/bin:/bin:$PATH
}
