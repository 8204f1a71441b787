#!/usr/bin/env bash
# lv2ls/lv2info (Debian's lilv-utils) on the built bundle alone.
set -euo pipefail
bundle=$(cd "$1" && pwd)
version=${2:-}
uri="https://ondrel.audio/plugins/quillon"

fail() { echo "FAIL: $*" >&2; exit 1; }
command -v lv2ls >/dev/null || fail "lilv-utils is not installed"

# A copy in a folder of its own, so LV2_PATH sees this bundle and nothing else.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/lv2"
cp -r "$bundle" "$work/lv2/"
export LV2_PATH="$work/lv2"

listed=$(lv2ls)
echo "lv2ls: $listed"
[[ "$listed" == "$uri" ]] || fail "lv2ls lists '$listed', expected only $uri"

lv2info "$uri" >"$work/info.txt" 2>"$work/info.err" || { cat "$work/info.err"; fail "lv2info failed"; }
cat "$work/info.txt"
! grep -qi "error\|invalid" "$work/info.err" || { cat "$work/info.err"; fail "lilv reported problems"; }

expect() { grep -Eq "$1" "$work/info.txt" || fail "lv2info: no match for '$1'"; }
expect "^$uri\$"
expect "Name:[[:space:]]+Quillon\$"
# JUCE 7 declares every effect as a plain lv2:Plugin.
expect "Class:[[:space:]]+Plugin"
expect "Author:[[:space:]]+Ondrel Audio"
expect "Author Email:[[:space:]]+mailto:support@ondrel.audio"
expect "Author Homepage:[[:space:]]+https://ondrel.audio"
expect "Has latency:[[:space:]]+yes"

# The release the VST3 build reports; lv2info does not print it, so read the bundle's own data.
if [[ -n "$version" ]]; then
    grep -q "doap:revision \"$version\"" "$bundle"/*.ttl || fail "no doap:revision \"$version\" in the bundle"
    echo "revision: $version"
fi

# Two audio inputs and two audio outputs.
ins=$(grep -c "http://lv2plug.in/ns/lv2core#InputPort" "$work/info.txt" || true)
audio=$(grep -c "http://lv2plug.in/ns/lv2core#AudioPort" "$work/info.txt" || true)
echo "input ports: $ins, audio ports: $audio"
[[ $audio -eq 4 ]] || fail "expected 4 audio ports, found $audio"
echo "PASS"
