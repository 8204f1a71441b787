#!/usr/bin/env bash
# check-deb.sh BUILD_DIR HOST_TEST_PROGRAM: the Debian package that scripts/package.sh made, as
# a user meets it, without installing it on this machine: control fields, the exact file list,
# lintian, stripped modules with their debug files beside the build, then unpacked into a scratch
# root: the VST3 in the JUCE host test, the LV2 through lilv, and a factory preset rendered by the
# unpacked render tool, found through XDG_DATA_DIRS alone.
set -euo pipefail
build=$(cd "$1" && pwd) host=$2
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/quillon_${version}_amd64.deb

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $(date +%T) $*"; }
[[ -f $deb ]] || { echo "$deb not built: run scripts/package.sh (scripts/test.sh does); skipping"; exit 77; }
module=$build/Quillon_artefacts/Release/VST3/Quillon.vst3/Contents/x86_64-linux/Quillon.so
[[ $deb -nt $module ]] || fail "$deb is older than the build: run scripts/package.sh again"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"

step "control fields"
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == quillon && $(field Version) == "$version" && $(field Architecture) == amd64 ]] ||
    fail "name, version or architecture: $(field Package) $(field Version) $(field Architecture)"
[[ $(field Section) == sound ]] || fail "section $(field Section)"
depends=$(field Depends)
echo "Depends: $depends"
for lib in libc6 libstdc++6 libfreetype6 libasound2; do
    [[ $depends == *"$lib "* || $depends == *"$lib," || $depends == *"$lib" ]] || fail "Depends lacks $lib"
done
[[ -n $(field Description) ]] || fail "no description"

step "file list"
dpkg-deb -c "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' | sed 's|^\./|/|; s|/$||' |
    grep -v '^/$' | sort > "$work/files"
{
    printf '%s\n' /usr /usr/bin /usr/bin/quillon /usr/bin/quillon-render /usr/lib /usr/lib/lv2 /usr/lib/vst3 \
        /usr/share /usr/share/applications /usr/share/applications/quillon.desktop \
        /usr/share/doc /usr/share/doc/quillon /usr/share/doc/quillon/changelog.gz /usr/share/doc/quillon/copyright \
        /usr/share/icons /usr/share/icons/hicolor /usr/share/icons/hicolor/256x256 \
        /usr/share/icons/hicolor/256x256/apps /usr/share/icons/hicolor/256x256/apps/quillon.png \
        /usr/share/man /usr/share/man/man1 /usr/share/man/man1/quillon.1.gz /usr/share/man/man1/quillon-render.1.gz \
        "/usr/share/Ondrel Audio" "/usr/share/Ondrel Audio/Quillon"
    # The bundles as the build laid them out (their module's name and JUCE 8's moduleinfo.json vary).
    (cd "$build/Quillon_artefacts/Release/VST3" && find Quillon.vst3) | sed 's|^|/usr/lib/vst3/|'
    (cd "$build/Quillon_artefacts/Release/LV2" && find Quillon.lv2) | sed 's|^|/usr/lib/lv2/|'
    (cd "$source_dir/presets/factory" && find . -name '*.preset' -o -type d) |
        sed 's|^\.|/usr/share/Ondrel Audio/Quillon/Factory Presets|'
} | sort > "$work/expected"
diff -u "$work/expected" "$work/files" || fail "the package's file list differs from the expected one (- expected, + packaged)"
echo "$(wc -l < "$work/files") entries, as expected"

step "lintian"
lintian_status=0
lintian --info --display-info --tag-display-limit 0 "$deb" > "$work/lintian" 2>&1 || lintian_status=$?
cat "$work/lintian"
! grep -q '^E: ' "$work/lintian" || fail "lintian reports errors"
((lintian_status == 0 || lintian_status == 1 || lintian_status == 2)) || fail "lintian failed to run ($lintian_status)"

step "unpacked into a scratch root"
root=$work/root
dpkg-deb -x "$deb" "$root"
lv2_module=$(cd "$root" && ls usr/lib/lv2/Quillon.lv2/*.so)
for f in usr/lib/vst3/Quillon.vst3/Contents/x86_64-linux/Quillon.so "$lv2_module" usr/bin/quillon usr/bin/quillon-render; do
    [[ -z $(readelf -S --wide "$root/$f" | grep -E ' \.(symtab|debug_[a-z]+) ') ]] || fail "$f is not stripped"
    link=$(readelf --string-dump=.gnu_debuglink "$root/$f" | sed -n 's/^ *\[ *0\] *//p')
    [[ -n $link ]] || fail "$f has no debug link"
    [[ -n $(find "$build/debug" -name "$link") ]] || fail "$f links $link, which is not in $build/debug"
    printf '%-60s %10d bytes stripped, %s unstripped in the build\n' "$f" "$(stat -c %s "$root/$f")" \
        "$(stat -c %s "$build/$(case $f in
            *vst3*) echo Quillon_artefacts/Release/VST3/Quillon.vst3/Contents/x86_64-linux/Quillon.so ;;
            *lv2*) echo "Quillon_artefacts/Release/LV2/Quillon.lv2/$(basename "$f")" ;;
            */quillon) echo Quillon_artefacts/Release/Standalone/Quillon ;;
            *) echo tools/render/quillon-render ;; esac)")"
done

step "the unpacked VST3 in the JUCE host test"
QUILLON_VST3_BUNDLE="$root/usr/lib/vst3/Quillon.vst3" "$host" --gtest_brief=1 \
    --gtest_filter='*HostedPlugin.DescribesItself/VST3:*HostedPlugin.ElevenParametersWithDefaultsAndTexts/VST3:*HostedPlugin.ImpulseRingsThroughTheResponseARestoredStateSelects/VST3'

step "the unpacked LV2 through lilv"
bash "$source_dir/tests/lv2/check-lv2-bundle.sh" "$root/usr/lib/lv2/Quillon.lv2" "$version"

step "a factory preset rendered by the unpacked render tool"
# An empty user data folder: the preset can only come from XDG_DATA_DIRS.
mkdir -p "$work/home"
render=$root/usr/bin/quillon-render
preset=$(cd "$source_dir/presets/factory" && ls *.preset | head -n 1)
preset=${preset%.preset}
"$render" --make-demo-input "$work/dry.wav" >/dev/null
unpacked() { env HOME="$work/home" XDG_DATA_HOME= XDG_DATA_DIRS="$1" "$render" --quiet --tail 1 "${@:2}"; }
unpacked "$root/usr/share" --preset "$preset" "$work/dry.wav" "$work/installed.wav"
! unpacked "$work/nowhere" --preset "$preset" "$work/dry.wav" "$work/none.wav" 2>/dev/null ||
    fail "the preset was found without the unpacked folder"
[[ -z $(find "$work/home" -name '*.preset') ]] || fail "presets appeared in the user's folder"
# The build's own render tool with the same preset in its per-user place gives the same bytes.
mkdir -p "$work/data/Ondrel Audio/Quillon"
cp -r "$source_dir/presets/factory" "$work/data/Ondrel Audio/Quillon/Factory Presets"
env HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_DATA_DIRS="$work/nowhere" \
    "$build/tools/render/quillon-render" --quiet --tail 1 --preset "$preset" "$work/dry.wav" "$work/built.wav"
cmp "$work/installed.wav" "$work/built.wav" || fail "the unpacked render tool renders '$preset' differently"
unpacked "$root/usr/share" "$work/dry.wav" "$work/defaults.wav"
! cmp -s "$work/installed.wav" "$work/defaults.wav" || fail "'$preset' renders like the defaults"
echo "'$preset' rendered from $root/usr/share"
