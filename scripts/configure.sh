# Sourced by the build scripts. configure DIR CMAKE-ARGS...: configures the
# build tree DIR from this checkout. A new tree is made with Ninja where it is
# installed, which compiles a target's files while the libraries it links are
# still being built and so keeps every core busy; a tree made earlier keeps the
# generator it was made with (CMake refuses to change it).
configure() {
  local dir="$1"
  shift
  local generator=()
  if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
  fi
  cmake -S . -B "$dir" "${generator[@]}" "$@" >/dev/null
}
