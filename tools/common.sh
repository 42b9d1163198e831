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

# What a configure depends on beyond what the build re-checks itself: the configure arguments and
# the set of packages (catkin finds them once, at configure time).
configure_inputs() {
  {
    printf '%s\n' "$@"
    find "$ROOT" \( -path "$ROOT/.git" -o -path "$BUILD" \) -prune -o -name package.xml -print | sort |
      xargs sha1sum
  } | sha1sum
}

# Nothing in the source tree is newer than the last successful build's start.
sources_unchanged_since() {
  [ -f "$1" ] && [ -z "$(find "$ROOT" \( -path "$ROOT/.git" -o -path "$BUILD" \) -prune -o -newer "$1" -print -quit)" ]
}

# Configures only on a fresh build folder, with other arguments or with another set of packages, and
# builds only when a source changed since the last build (the build itself re-runs cmake when a
# CMakeLists.txt changed), so that a start on a built, unchanged tree takes seconds.
configure_and_build() {
  local stamp="$BUILD/.configured_for" built="$BUILD/.built" inputs fresh=0
  inputs=$(configure_inputs "$@")
  if [ ! -f "$BUILD/Makefile" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$inputs" ]; then
    rm -f "$stamp" "$built"
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    fresh=1
  fi
  sources_unchanged_since "$built" && return 0
  # Stamped with the time the build starts: a source saved during the build counts as changed.
  touch "$BUILD/.building"
  cmake --build "$BUILD" -j"$JOBS"
  if [ "$fresh" = 1 ]; then
    # catkin caches the test environment at configure time, leaving out devel folders that did not
    # exist yet (python messages, libraries): configure once more now that they do.
    cmake "$BUILD" > /dev/null
    echo "$inputs" > "$stamp"
  fi
  mv "$BUILD/.building" "$built"
}

source_workspace() {
  set +u
  # shellcheck disable=SC1091
  source "$BUILD/devel/setup.bash"
  set -u
  export PATH=/usr/bin:/bin:$PATH
}
