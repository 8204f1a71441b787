#!/usr/bin/env bash
# check-deb.sh BUILD_DIR HOST_TEST_PROGRAM: the Debian packages that scripts/package.sh made, as a
# user meets them, without installing anything on this machine: control fields and the exact file
# list of each, lintian on all, stripped modules with their debug files beside the build; each
# format unpacked alone with quillon-common into a scratch root: the VST3 in the JUCE host test,
# the LV2 through lilv, a factory preset rendered by the render tool, found through XDG_DATA_DIRS
# alone; then apt installing, upgrading from 1.0.0's single package and removing, in a scratch
# root of its own (dpkg --root, never the machine's own package database).
set -euo pipefail
build=$(cd "$1" && pwd) host=$2
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
revision=$(sed -n '1s/^quillon (\(.*\)) .*/\1/p' "$source_dir/packaging/linux/changelog")
[[ $revision == "$version"-* ]] || { echo "FAIL: the changelog's version $revision is not $version-N" >&2; exit 1; }

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $(date +%T) $*"; }

# package  architecture  what the synopsis names
packages=(quillon-vst3 quillon-lv2 quillon-standalone quillon-render quillon-common quillon)
declare -A arch=([quillon-vst3]=amd64 [quillon-lv2]=amd64 [quillon-standalone]=amd64 [quillon-render]=amd64
                 [quillon-common]=all [quillon]=all)
declare -A synopsis=([quillon-vst3]="VST3 plug-in" [quillon-lv2]="LV2 plug-in"
                     [quillon-standalone]="standalone application" [quillon-render]="offline renderer"
                     [quillon-common]="factory presets" [quillon]="all formats")
deb() { echo "$build/${1}_${revision}_${arch[$1]}.deb"; }
module=$build/Quillon_artefacts/Release/VST3/Quillon.vst3/Contents/x86_64-linux/Quillon.so
for p in "${packages[@]}"; do
    [[ -f $(deb "$p") ]] || { echo "$(deb "$p") not built: run scripts/package.sh (scripts/test.sh does); skipping"; exit 77; }
    [[ $(deb "$p") -nt $module ]] || fail "$(deb "$p") is older than the build: run scripts/package.sh again"
done
stray=$(cd "$build" && ls ./*.deb | grep -v -F -x -f <(for p in "${packages[@]}"; do echo "./$(basename "$(deb "$p")")"; done) || true)
[[ -z $stray ]] || echo "note: other packages in $build: $stray"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every entry of a package as an absolute path, folders without their slash.
contents() { dpkg-deb -c "$1" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' | sed 's|^\./|/|; s|/$||' | grep -v '^/$' | sort; }

step "control fields"
for p in "${packages[@]}"; do
    d=$(deb "$p")
    field() { dpkg-deb -f "$d" "$1"; }
    [[ $(field Package) == "$p" && $(field Version) == "$revision" && $(field Architecture) == "${arch[$p]}" ]] ||
        fail "$p: name, version or architecture: $(field Package) $(field Version) $(field Architecture)"
    [[ $(field Section) == sound && $(field Priority) == optional ]] || fail "$p: section $(field Section), priority $(field Priority)"
    [[ $(field Maintainer) == "Ondrel Audio <support@ondrel.audio>" ]] || fail "$p: maintainer $(field Maintainer)"
    [[ $(field Description | head -n 1) == "stereo spring-reverb effect - ${synopsis[$p]}" ]] ||
        fail "$p: synopsis '$(field Description | head -n 1)'"
    (($(field Description | wc -l) > 4)) || fail "$p: no long description"
    depends=$(field Depends)
    if [[ $p == quillon ]]; then
        [[ $depends == "quillon-vst3 (>= $revision), quillon-lv2 (>= $revision), quillon-standalone (>= $revision), quillon-render (>= $revision)" ]] ||
            fail "the metapackage depends on '$depends'"
        [[ -z $(field Breaks)$(field Replaces) ]] || fail "the metapackage breaks or replaces something"
    else
        # Files of 1.0.0's single package move here: Breaks and Replaces, as Debian policy asks.
        [[ $(field Breaks) == "quillon (<< $revision)" && $(field Replaces) == "quillon (<< $revision)" ]] ||
            fail "$p: Breaks '$(field Breaks)', Replaces '$(field Replaces)'"
    fi
    case $p in
        quillon-vst3 | quillon-lv2 | quillon-standalone | quillon-render)
            [[ $depends == "quillon-common (>= $revision)"* ]] || fail "$p depends on '$depends'"
            # What the shared-library scan finds, and JUCE's X11 libraries (opened at run time) for the GUIs.
            libs=(libc6 libstdc++6 libfreetype6)
            [[ $p == quillon-render ]] || libs+=(libx11-6 libxext6 libxcursor1 libxinerama1 libxrandr2 libxrender1)
            [[ $p != quillon-standalone ]] || libs+=(libasound2)
            names=$(tr ',' '\n' <<<"$depends" | sed 's/(.*//; s/ //g')
            for lib in "${libs[@]}"; do
                grep -qxF "$lib" <<<"$names" || fail "$p: Depends lacks $lib: $depends"
            done ;;
        quillon-common) [[ -z $depends ]] || fail "quillon-common depends on '$depends'" ;;
    esac
    # Installed-Size as dpkg-gencontrol counts it: KiB per file rounded up, one per folder.
    counted=$(dpkg-deb --fsys-tarfile "$d" | tar -tv | awk '
        { size = $3 } /^-|^l/ { kb += int((size + 1023) / 1024); next } { kb += 1 } END { print kb }')
    [[ $(field Installed-Size) -ge $((counted - 2)) && $(field Installed-Size) -le $((counted + 2)) ]] ||
        fail "$p: Installed-Size $(field Installed-Size), the files take $counted KiB"
    printf '%-20s %11d bytes to download, %8d KiB installed\n' "$p" "$(stat -c %s "$d")" "$(field Installed-Size)"
    echo "  Depends: $depends"
done

step "file lists"
presets=$(cd "$source_dir/presets/factory" && find . -name '*.preset' -o -type d | sed 's|^\.|/usr/share/Ondrel Audio/Quillon/Factory Presets|')
doc() { printf '%s\n' /usr/share /usr/share/doc "/usr/share/doc/$1" "/usr/share/doc/$1/changelog.Debian.gz" "/usr/share/doc/$1/copyright"; }
for p in "${packages[@]}"; do
    {
        case $p in
            quillon-vst3)
                printf '%s\n' /usr /usr/lib /usr/lib/vst3
                # The bundle as the build laid it out (JUCE 8 adds moduleinfo.json).
                (cd "$build/Quillon_artefacts/Release/VST3" && find Quillon.vst3) | sed 's|^|/usr/lib/vst3/|' ;;
            quillon-lv2)
                printf '%s\n' /usr /usr/lib /usr/lib/lv2
                (cd "$build/Quillon_artefacts/Release/LV2" && find Quillon.lv2) | sed 's|^|/usr/lib/lv2/|' ;;
            quillon-standalone)
                printf '%s\n' /usr /usr/bin /usr/bin/quillon /usr/share/applications /usr/share/applications/quillon.desktop \
                    /usr/share/icons /usr/share/icons/hicolor /usr/share/icons/hicolor/256x256 \
                    /usr/share/icons/hicolor/256x256/apps /usr/share/icons/hicolor/256x256/apps/quillon.png \
                    /usr/share/man /usr/share/man/man1 /usr/share/man/man1/quillon.1.gz ;;
            quillon-render)
                printf '%s\n' /usr /usr/bin /usr/bin/quillon-render /usr/share/man /usr/share/man/man1 \
                    /usr/share/man/man1/quillon-render.1.gz ;;
            quillon-common)
                printf '%s\n' /usr "/usr/share/Ondrel Audio" "/usr/share/Ondrel Audio/Quillon" "$presets" ;;
            quillon) printf '%s\n' /usr ;;
        esac
        doc "$p"
    } | sort -u > "$work/expected"
    contents "$(deb "$p")" > "$work/files"
    diff -u "$work/expected" "$work/files" || fail "$p: the file list differs from the expected one (- expected, + packaged)"
    echo "$p: $(wc -l < "$work/files") entries, as expected"
done

step "each binary once, stripped, with its debug file beside the build"
declare -A built=(
    [usr/lib/vst3/Quillon.vst3/Contents/x86_64-linux/Quillon.so]=Quillon_artefacts/Release/VST3/Quillon.vst3/Contents/x86_64-linux/Quillon.so
    [usr/bin/quillon]=Quillon_artefacts/Release/Standalone/Quillon
    [usr/bin/quillon-render]=tools/render/quillon-render)
for p in "${packages[@]}"; do dpkg-deb -x "$(deb "$p")" "$work/all"; done
lv2_module=$(cd "$work/all" && ls usr/lib/lv2/Quillon.lv2/*.so)
built[$lv2_module]=Quillon_artefacts/Release/LV2/Quillon.lv2/$(basename "$lv2_module")
for f in "${!built[@]}"; do
    [[ -z $(readelf -S --wide "$work/all/$f" | grep -E ' \.(symtab|debug_[a-z]+) ') ]] || fail "$f is not stripped"
    link=$(readelf --string-dump=.gnu_debuglink "$work/all/$f" | sed -n 's/^ *\[ *0\] *//p')
    [[ -n $link ]] || fail "$f has no debug link"
    [[ -n $(find "$build/debug" -name "$link") ]] || fail "$f links $link, which is not in $build/debug"
    # Debian's hardening: read-only relocations bound at load time, the stack protector, fortified calls.
    elf=$(readelf -l -d --dyn-syms --wide "$work/all/$f")
    grep -q GNU_RELRO <<<"$elf" || fail "$f: no RELRO"
    grep -qE 'BIND_NOW|FLAGS.*NOW' <<<"$elf" || fail "$f: not bound now"
    grep -q __stack_chk_fail <<<"$elf" || fail "$f: no stack protector"
    grep -qE '__[a-z0-9_]+_chk@' <<<"$elf" || fail "$f: no fortified calls"
    printf '%-60s %10d bytes stripped, %s unstripped in the build\n' "$f" "$(stat -c %s "$work/all/$f")" \
        "$(stat -c %s "$build/${built[$f]}")"
done
rm -rf "$work/all"

step "lintian"
lintian_status=0
lintian --info --display-info --tag-display-limit 0 $(for p in "${packages[@]}"; do deb "$p"; done) > "$work/lintian" 2>&1 ||
    lintian_status=$?
cat "$work/lintian"
! grep -qE '^[EW]: ' "$work/lintian" || fail "lintian reports errors or warnings"
! grep -qE ' hardening-' "$work/lintian" || fail "lintian reports missing hardening"
((lintian_status == 0 || lintian_status == 1 || lintian_status == 2)) || fail "lintian failed to run ($lintian_status)"

# Each format with the presets and nothing else.
unpack() { local root=$work/$1; shift; for p in "$@"; do dpkg-deb -x "$(deb "$p")" "$root"; done; echo "$root"; }

step "quillon-vst3 with quillon-common alone: the VST3 in the JUCE host test"
root=$(unpack vst3 quillon-vst3 quillon-common)
QUILLON_VST3_BUNDLE="$root/usr/lib/vst3/Quillon.vst3" "$host" --gtest_brief=1 \
    --gtest_filter='*HostedPlugin.DescribesItself/VST3:*HostedPlugin.ElevenParametersWithDefaultsAndTexts/VST3:*HostedPlugin.ImpulseRingsThroughTheResponseARestoredStateSelects/VST3'
rm -rf "$root"

step "quillon-lv2 with quillon-common alone: the LV2 through lilv"
root=$(unpack lv2 quillon-lv2 quillon-common)
bash "$source_dir/tests/lv2/check-lv2-bundle.sh" "$root/usr/lib/lv2/Quillon.lv2" "$version"
rm -rf "$root"

step "quillon-render with quillon-common alone: a factory preset rendered"
root=$(unpack render quillon-render quillon-common)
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
rm -rf "$root"

step "apt in a scratch root: install, upgrade from 1.0.0's single package, remove"
bash "$here/apt-round.sh" "$work/apt" "$revision" $(for p in "${packages[@]}"; do deb "$p"; done)
