#!/usr/bin/env bash
# make-setup.sh BUILD_DIR OUTFILE VERSION: stages the Windows build's install components (each
# into BUILD_DIR/setup-stage/COMPONENT, stripped, debug files into BUILD_DIR/debug), writes the
# setup program's install and uninstall lists from what was staged, its pictures and its licence
# page (the Debian copyright file's text, so both state the same licence), and runs makensis.
set -euo pipefail
build=$1 outfile=$2 version=$3
here=$(cd "$(dirname "$0")" && pwd)
stage=$build/setup-stage
lists=$build/setup-lists
art=$build/setup-art

started=$SECONDS
rm -rf "$stage" "$lists" "$art"
mkdir -p "$lists"
bash "$here/make-artwork.sh" "$art"
# Unicode NSIS reads a text file as UTF-8 only with a byte-order mark; CRLF for the edit control.
{ printf '\xef\xbb\xbf'; awk -f "$here/licence.awk" "$here/../linux/copyright" | cat -s | sed 's/$/\r/'; } > "$art/licence.txt"
components=(vst3 presets program)
grep -q 'CMAKE_INSTALL_COMPONENT STREQUAL "aax"' "$build/cmake_install.cmake" && components+=(aax)
for c in "${components[@]}"; do
    cmake --install "$build" --component "$c" --prefix "$stage/$c" >/dev/null
done

# Where each component's staged folder lands on the user's machine; every folder below it is
# the setup program's own and goes when the uninstaller has emptied it.
declare -A staged=([vst3]=VST3 [aax]=Avid/Audio/Plug-Ins [presets]=. [program]=Program)
declare -A target=([vst3]='$COMMONFILES64\VST3' [aax]='$COMMONFILES64\Avid\Audio\Plug-Ins'
                   [presets]='${PRESET_ROOT}' [program]='$INSTDIR')

defines=()
for c in "${components[@]}"; do
    root=$stage/$c/${staged[$c]}
    [[ -d $root ]] || { echo "make-setup: nothing staged for $c in $root" >&2; exit 1; }
    windows() { local rel=${1#"$root"}; rel=${rel#/}; printf '%s' "${target[$c]}${rel:+\\${rel//\//\\}}"; }
    {
        while IFS= read -r -d '' dir; do
            echo "SetOutPath \"$(windows "$dir")\""
            find "$dir" -maxdepth 1 -type f -print0 | sort -z | while IFS= read -r -d '' file; do
                echo "File \"$file\""
            done
        done < <(find "$root" -type d -print0 | sort -z)
    } > "$lists/install-$c.nsh"
    {
        find "$root" -type f -print0 | sort -z | while IFS= read -r -d '' file; do
            echo "Delete \"$(windows "$file")\""
        done
        # Deepest first, so each folder is empty by the time it is removed.
        find "$root" -mindepth 1 -depth -type d -print0 | while IFS= read -r -d '' dir; do
            echo "RMDir \"$(windows "$dir")\""
        done
    } > "$lists/uninstall-$c.nsh"
    bytes=$(find "$root" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
    defines+=("-DSIZE_KB_$c=$(((bytes + 1023) / 1024))")
done
[[ " ${components[*]} " == *" aax "* ]] && defines+=(-DHAVE_AAX)
echo "make-setup: staged ${components[*]} in $((SECONDS - started)) s"

started=$SECONDS
makensis -V2 -DVERSION="$version" -DOUTFILE="$outfile" -DLISTS="$lists" -DART="$art" "${defines[@]}" "$here/Setup.nsi"
echo "make-setup: $(basename "$outfile"), $(stat -c %s "$outfile") bytes, compressed in $((SECONDS - started)) s"
