# Which wine loaders run on this machine. Sourced by the Windows test stages.
# Debian's `wine` starts the 32-bit loader whenever wine32 is installed; on a kernel that cannot
# run 32-bit programs (no IA-32 emulation) that loader fails with "Exec format error", and with it
# every 64-bit run. There a `wine` of our own on the PATH starts the 64-bit loader directly, and
# the x86 runs are left out with a line that says why.

# qm_wine32_runs: true when the 32-bit loader is installed and the kernel runs it.
qm_wine32_runs() {
  [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1
}

# qm_wine_setup BUILD_DIR: puts the 64-bit-only `wine` first on the PATH where it is needed and
# sets QM_WINE32 to 1 or 0.
qm_wine_setup() {
  if qm_wine32_runs; then
    QM_WINE32=1
    return 0
  fi
  QM_WINE32=0
  if [ -x /usr/lib/wine/wine ] && [ -x /usr/lib/wine/wine64 ]; then
    local shim="$1/wine64-only"
    mkdir -p "$shim"
    # wine-stable is what winepath and the other tool scripts start.
    local name
    for name in wine wine-stable; do
      printf '#!/bin/sh\nWINELOADER=/usr/lib/wine/wine64 exec /usr/lib/wine/wine64 "$@"\n' >"$shim/$name"
      chmod +x "$shim/$name"
    done
    export PATH="$shim:$PATH"
  fi
  echo "32-bit wine does not run here (wine32 missing, or a kernel without 32-bit programs):" \
    "the x86 builds are built but not run"
}
