# Sourced by the scripts: runs setup once when a needed tool or library is missing.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc)}"
ensure_setup() {
  if ! command -v cmake >/dev/null || ! command -v ninja >/dev/null || ! command -v clang++ >/dev/null || ! command -v espeak-ng >/dev/null \
     || ! pkg-config --exists mpv cpp-httplib kissfft-float gumbo libcrypto++ atspi-2 tesseract xcb-xinput \
     || [ ! -d /usr/lib/x86_64-linux-gnu/cmake/QCoro6 ] || [ ! -f /usr/include/nlohmann/json.hpp ] || [ ! -d /usr/lib/x86_64-linux-gnu/cmake/Qt6WebEngineQuick ] \
     || ! command -v playerctl >/dev/null || ! command -v xvfb-run >/dev/null || ! command -v dbus-run-session >/dev/null; then
    bash "$ROOT/scripts/setup"
  fi
}
use_ccache() {
  if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    CMAKE_LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  else
    CMAKE_LAUNCHER=()
  fi
}
# New build trees use Ninja: under Make, Qt's type registration runs on every build, and with it
# every QML cache file is regenerated and recompiled. A tree keeps the generator it was made with.
generator_for() {
  GENERATOR=()
  if [ ! -f "$1/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    GENERATOR=(-G Ninja)
  fi
}
