# Compilers through ccache, with the cache shared by every checkout on this machine: paths are
# taken relative to the checkout, so a fresh clone reuses what an earlier run compiled.
# Sourced by scripts/test and scripts/run.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-${HOME:-/var/tmp}/.cache}/quillmoor-ccache}"
  ccache --max-size=8G >/dev/null
fi
