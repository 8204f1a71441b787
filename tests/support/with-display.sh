#!/usr/bin/env bash
# with-display.sh COMMAND [ARGS...]: runs a command on a virtual display with a window manager.
# Exits 77 (skipped) where there is no xvfb-run.
set -euo pipefail
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run not installed: skipping"; exit 77; }
exec xvfb-run -a -s "-screen 0 1700x1000x24 -noreset" bash -c '
    # The window manager also keeps the server from resetting (which forgets atoms).
    if command -v twm >/dev/null 2>&1; then twm >/dev/null 2>&1 & fi
    sleep 0.5
    # JUCE looks these window-manager atoms up without creating them and sets properties
    # with them; on a bare server they do not exist yet. Interning them first (a property
    # set and removed again on the root window) keeps the X error handler quiet.
    if command -v xprop >/dev/null 2>&1; then
        for atom in WM_CHANGE_STATE WM_DELETE_WINDOW WM_PROTOCOLS WM_STATE WM_TAKE_FOCUS _MOTIF_WM_HINTS \
                    _NET_FRAME_EXTENTS _NET_WM_ALLOWED_ACTIONS _NET_WM_PING _NET_WM_STATE _NET_WM_STATE_FULLSCREEN \
                    _NET_WM_STATE_HIDDEN _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_COMBO _NET_WM_WINDOW_TYPE_NORMAL \
                    _NET_WM_PID _NET_WM_NAME _NET_WM_ICON _NET_ACTIVE_WINDOW _NET_WM_STATE_SKIP_TASKBAR; do
            xprop -root -f "$atom" 8s -set "$atom" x && xprop -root -remove "$atom" || true
        done
    fi
    "$@"
' with-display "$@"
