#!/usr/bin/env bash
# setup-program.sh SETUP.exe STAGE_DIR HOST_TESTS.exe UNIT_TESTS.exe PRESETS_DIR
# The setup program as a user meets it, in a Wine prefix of its own (it writes into Program Files,
# Public Documents and the machine's registry): silent install; files exactly where they belong
# and as staged from the install rules; the Apps & Features entry; the installed plug-in rings in
# the JUCE host and the preset store lists the installed presets; a user preset and the settings
# file are made; a second install over it leaves one entry and no leftovers; the silent uninstall
# removes what was installed and keeps the user's preset and settings.
set -euo pipefail
setup=$1 stage=$2 host=$3 unit=$4 presets=$5
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $(date +%T) $*"; }
command -v wine >/dev/null 2>&1 || { echo "wine not installed: skipping"; exit 77; }
[[ -f $setup ]] || fail "$setup not built (scripts/build-windows.sh builds the quillon-setup target)"
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillon-setup.XXXXXX")
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
run() { "$wine64" "$@"; }

step "fresh prefix"
run wineboot --init >/dev/null 2>&1
wineserver -w

drive=$WINEPREFIX/drive_c
vst3="$drive/Program Files/Common Files/VST3/Quillon.vst3"
preset_root="$drive/users/Public/Documents/Ondrel Audio/Quillon"
program="$drive/Program Files/Ondrel Audio/Quillon"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillon'

install() {
    local started=$SECONDS
    run "$setup" /S
    wineserver -w
    echo "silent install: $((SECONDS - started)) s"
}

# Installed trees hold exactly what was staged from the install rules, byte for byte.
same_tree() {
    local staged=$1 installed=$2
    [[ -d $installed ]] || fail "$installed missing"
    diff <(cd "$staged" && find . | sort) <(cd "$installed" && find . | sort) ||
        fail "$installed differs from the staged $staged (- staged, + installed)"
    diff -r "$staged" "$installed" >/dev/null || fail "$installed: contents differ from $staged"
}

check_installed() {
    same_tree "$stage/vst3/VST3/Quillon.vst3" "$vst3"
    same_tree "$stage/presets/Factory Presets" "$preset_root/Factory Presets"
    diff <(cd "$stage/program/Program" && ls; echo Uninstall.exe) <(cd "$program" && ls) ||
        fail "the program folder holds other files than the read-me and the uninstaller"
    [[ ! -e "$drive/Program Files/Common Files/Avid" ]] || fail "something was written for AAX"

    local values
    values=$(run reg query "$key" | tr -d '\r')
    echo "$values"
    value() { awk -v name="$1" '$1 == name { $1 = $2 = ""; sub(/^ +/, ""); print }' <<<"$values"; }
    [[ $(value DisplayName) == Quillon ]] || fail "DisplayName '$(value DisplayName)'"
    [[ $(value DisplayVersion) == 1.0.0 ]] || fail "DisplayVersion '$(value DisplayVersion)'"
    [[ $(value Publisher) == "Ondrel Audio" ]] || fail "Publisher '$(value Publisher)'"
    [[ $(value InstallLocation) == 'C:\Program Files\Ondrel Audio\Quillon' ]] || fail "InstallLocation '$(value InstallLocation)'"
    [[ $(value UninstallString) == '"C:\Program Files\Ondrel Audio\Quillon\Uninstall.exe"' ]] || fail "UninstallString"
    [[ $(value QuietUninstallString) == '"C:\Program Files\Ondrel Audio\Quillon\Uninstall.exe" /S' ]] || fail "QuietUninstallString"
    [[ $(value NoModify) == 0x1 && $(value NoRepair) == 0x1 ]] || fail "NoModify/NoRepair"
    local kb=$(( $(value EstimatedSize) )) actual
    actual=$(du -sk --apparent-size "$vst3" "$preset_root/Factory Presets" "$program" | awk '{ s += $1 } END { print s }')
    ((kb > actual * 9 / 10 && kb < actual * 11 / 10)) || fail "EstimatedSize $kb KB, installed $actual KB"

    local entries
    entries=$(run reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s | tr -d '\r' |
              grep -cE '^ +DisplayName +REG_SZ +Quillon$' || true)
    ((entries == 1)) || fail "$entries Apps & Features entries for Quillon"
}

step "silent install"
install
check_installed

step "the installed VST3 in the JUCE host test"
QUILLON_VST3_BUNDLE='C:\Program Files\Common Files\VST3\Quillon.vst3' run "$host" --gtest_brief=1 \
    --gtest_filter='*HostedPlugin.DescribesItself/VST3:*HostedPlugin.ImpulseRingsThroughTheResponseARestoredStateSelects/VST3' \
    | tee "$scratch/host.log"
grep -q '\[  PASSED  \] 2 tests' "$scratch/host.log" || fail "the host test did not run both cases"

step "the preset store lists the installed presets; a user preset and the settings are saved"
QUILLON_INSTALLED_PRESETS_SOURCE=$(run winepath -w "$presets" | tr -d '\r') run "$unit" --gtest_brief=1 \
    --gtest_filter='InstalledPresets.*' | tee "$scratch/unit.log"
grep -q '\[  PASSED  \] 1 test' "$scratch/unit.log" && ! grep -q SKIPPED "$scratch/unit.log" ||
    fail "the preset store check did not run"
user_preset="$preset_root/User Presets/Kept Through Uninstall.preset"
settings=$(find "$drive/users" -path '*/AppData/Roaming/Ondrel Audio/Quillon/Quillon.settings')
[[ -f $user_preset && -n $settings ]] || fail "no user preset or settings file after the check"

step "installed again over it"
install
check_installed
[[ -f $user_preset ]] || fail "the second install removed the user preset"

step "silent uninstall (the Apps & Features quiet command)"
quiet=$(run reg query "$key" /v QuietUninstallString | tr -d '\r' | sed -n 's/.*REG_SZ *"\(.*\)" \/S$/\1/p')
[[ -n $quiet ]] || fail "no quiet uninstall command"
started=$SECONDS
# The uninstaller copies itself elsewhere and returns; wineserver -w waits for that copy too.
run "$quiet" /S
wineserver -w
echo "silent uninstall: $((SECONDS - started)) s"
for gone in "$vst3" "$preset_root/Factory Presets" "$program" "$drive/Program Files/Ondrel Audio"; do
    [[ ! -e $gone ]] || fail "$gone is still there: $(find "$gone" | head)"
done
! run reg query "$key" >/dev/null 2>&1 || fail "the Apps & Features entry is still there"
[[ -f $user_preset ]] || fail "the uninstaller removed the user preset"
[[ -f $settings ]] || fail "the uninstaller removed the settings file"
echo "left behind, as intended:"
(cd "$drive" && find "users/Public/Documents/Ondrel Audio" "${settings#"$drive/"}" | sed 's/^/  /')
leftovers=$(cd "$drive" && find . -path ./windows -prune -o \( -ipath '*quillon*' -o -ipath '*ondrel*' \) -print |
            grep -v -e '/User Presets' -e 'Quillon.settings$' -e '/Ondrel Audio/Quillon$' -e '/Ondrel Audio$' \
                    -e '/Roaming/Ondrel Audio' -e '/Documents/Ondrel Audio' || true)
[[ -z $leftovers ]] || fail "left behind besides the user's files: $leftovers"
