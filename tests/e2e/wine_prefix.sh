#!/bin/sh
# The Wine prefix that every case of test_e2e_wine shares: "setup DIR" makes
# it and leaves its server running, "cleanup DIR" stops the server and removes
# it. Making a prefix takes seconds, so it is made once for the whole run.
set -eu
action=$1
prefix=$2
export WINEPREFIX="$prefix" WINEDEBUG=-all
# A fresh prefix would otherwise look for Mono and Gecko.
export WINEDLLOVERRIDES="mscoree,mshtml="

case "$action" in
setup)
    if [ -d "$prefix" ]; then
        wineserver -k 2>/dev/null || true
        rm -rf "$prefix"
    fi
    mkdir -p "$prefix"
    # One persistent server for every case, started first so that it logs to
    # a file of its own rather than to the standard error of the first run of
    # the tool; it detaches, so its streams must not be this test's.
    wineserver -p >"$prefix/wineserver.log" 2>&1 </dev/null
    if ! wineboot -i >"$prefix/wineboot.log" 2>&1 </dev/null; then
        echo "wineboot -i failed in $prefix:" >&2
        cat "$prefix/wineboot.log" >&2
        exit 1
    fi
    ;;
cleanup)
    if [ -d "$prefix" ]; then
        wineserver -k 2>/dev/null || true
        rm -rf "$prefix"
    fi
    ;;
*)
    echo "usage: wine_prefix.sh setup|cleanup DIR" >&2
    exit 2
    ;;
esac
