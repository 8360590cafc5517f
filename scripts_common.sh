# Shared set-up of run_example.sh and run_tests.sh: installs the Debian
# packages that are missing, then configures a build tree when needed.

kalvo_need_packages() {
  local missing=()
  local pkg
  for pkg in g++ cmake make libsuitesparse-dev libgtest-dev googletest strace; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}

# Parallel jobs of the build and of ctest: KALVO_JOBS, or every processor.
kalvo_jobs() {
  echo "${KALVO_JOBS:-$(nproc)}"
}

# kalvo_build DIR [cmake options...]
kalvo_build() {
  local dir="$1"; shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" "$@" >/dev/null
  fi
  cmake --build "$dir" -j "$(kalvo_jobs)"
}
