#!/usr/bin/env bash
# wine-run.sh PROGRAM.exe [ARGS...]: runs a Windows test program under Wine in a throwaway prefix,
# never the user's own: the tests write presets into Public Documents and settings into AppData.
# QUILLON_WINEPREFIX names a scratch prefix that several runs share (made on first use, under a
# lock); without it every run gets a prefix of its own. Without a display a virtual one is used.
set -euo pipefail
command -v wine >/dev/null 2>&1 || { echo "wine not installed: skipping"; exit 77; }

if [[ -n ${QUILLON_WINEPREFIX:-} ]]; then
    export WINEPREFIX=$QUILLON_WINEPREFIX
    own_prefix=0
else
    export WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/quillon-wine.XXXXXX")
    own_prefix=1
    trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"' EXIT
fi
export QUILLON_THROWAWAY_WINEPREFIX=1
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win64
# No Mono or Gecko installers, no desktop integration: a bare prefix in seconds.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=d}

run() {
    if [[ -n ${DISPLAY:-} ]]; then
        wine "$@"
    else
        xvfb-run -a -s "-screen 0 1700x1000x24" wine "$@"
    fi
}

mkdir -p "$WINEPREFIX"
(
    flock 9
    if [[ ! -f $WINEPREFIX/.quillon-ready ]]; then
        run wineboot --init >/dev/null 2>&1
        wineserver -w
        touch "$WINEPREFIX/.quillon-ready"
    fi
) 9>"$WINEPREFIX.lock"

status=0
run "$@" || status=$?
((own_prefix)) && wineserver -w
exit "$status"
