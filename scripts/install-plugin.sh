#!/usr/bin/env bash
# Copies the built bundles to the per-user plug-in folders and the factory presets to the
# preset folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
artefacts="$build/Quillon_artefacts/Release"

mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Quillon.vst3" "$HOME/.lv2/Quillon.lv2"
cp -r "$artefacts/VST3/Quillon.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Quillon.lv2" "$HOME/.lv2/"
echo "Installed Quillon.vst3 in $HOME/.vst3 and Quillon.lv2 in $HOME/.lv2"

if [[ -d "$root/presets/factory" ]]; then
    preset_root="${XDG_DATA_HOME:-$HOME/.local/share}/Ondrel Audio/Quillon"
    mkdir -p "$preset_root/Factory Presets" "$preset_root/User Presets"
    # Subfolders too: their presets load by name (the menu's INITIALIZE) without being listed.
    cp -r "$root/presets/factory/." "$preset_root/Factory Presets/"
    echo "Installed factory presets in $preset_root/Factory Presets"
fi
