# Sourced by the build scripts. configure DIR CMAKE-ARGS...: configures the
# build tree DIR from this checkout. A new tree is made with Ninja where it is
# installed, which compiles a target's files while the libraries it links are
# still being built and so keeps every core busy; a tree made earlier keeps the
# generator it was made with (CMake refuses to change it).
# A tree made with another C++ compiler than CMAKE-ARGS name is made anew: CMake
# would drop its cache on the change and with it the other settings given here.
configure() {
  local dir="$1"
  shift
  local arg wanted="" made=""
  for arg in "$@"; do
    case "$arg" in
      -DCMAKE_CXX_COMPILER=*) wanted="$(command -v "${arg#*=}" || echo "${arg#*=}")" ;;
    esac
  done
  if [ -n "$wanted" ] && [ -f "$dir/CMakeCache.txt" ]; then
    made="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$dir/CMakeCache.txt")"
    made="$(command -v "$made" || echo "$made")"
    if [ -n "$made" ] && [ "$(readlink -f "$made")" != "$(readlink -f "$wanted")" ]; then
      echo "$dir was made with $made: made anew with $wanted" >&2
      rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
    fi
  fi
  local generator=()
  if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
  fi
  cmake -S . -B "$dir" "${generator[@]}" "$@" >/dev/null
}
