#!/usr/bin/env bash
# apt-round.sh WORK_DIR REVISION PACKAGE.deb...: apt-get and dpkg acting on scratch roots under
# WORK_DIR only (their own configuration, package database and dpkg --root; no maintainer
# scripts run, as the packages have none): installs one format alone, upgrades from a stand-in
# for 1.0.0's single package (its files and name, made from the packages given), removes a format
# and purges the rest. This machine's own package database must stay as it was.
set -euo pipefail
work=$1 revision=$2
shift 2
debs=("$@")
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$work"
machine_status=$(md5sum < /var/lib/dpkg/status)

declare -A deb
for d in "${debs[@]}"; do deb[$(dpkg-deb -f "$d" Package)]=$d; done
content_packages=(quillon-vst3 quillon-lv2 quillon-standalone quillon-render quillon-common)

# Installed stand-ins for every library the packages depend on, so apt resolves them.
libraries=$(for d in "${debs[@]}"; do dpkg-deb -f "$d" Depends; done | tr ',|' '\n\n' |
    sed 's/(.*//; s/ //g' | grep -v -e '^$' -e '^quillon' | sort -u)

# The 1.0.0 package as it was: one package named quillon holding every file, its doc folder its own.
old=$work/old
for p in "${content_packages[@]}"; do dpkg-deb -x "${deb[$p]}" "$old"; done
rm -rf "$old"/usr/share/doc/quillon-*
mkdir -p "$old/usr/share/doc/quillon" "$old/DEBIAN"
dpkg-deb --fsys-tarfile "${deb[quillon]}" | tar -xO ./usr/share/doc/quillon/copyright > "$old/usr/share/doc/quillon/copyright"
printf 'quillon (1.0.0) bookworm; urgency=medium\n\n  * First release.\n\n -- Ondrel Audio <support@ondrel.audio>  Thu, 17 Dec 2026 09:00:00 +0000\n' |
    gzip -9n > "$old/usr/share/doc/quillon/changelog.gz"
cat > "$old/DEBIAN/control" <<EOF
Package: quillon
Version: ${revision%-*}
Architecture: amd64
Maintainer: Ondrel Audio <support@ondrel.audio>
Depends: $(dpkg-deb -f "${deb[quillon-vst3]}" Depends | sed 's/^quillon-common[^,]*, //')
Section: sound
Priority: optional
Description: stereo spring-reverb effect (VST3, LV2, standalone)
 Stand-in for the single package of 1.0.0.
EOF
dpkg-deb -Znone --root-owner-group -b "$old" "$work/quillon_${revision%-*}_amd64.deb" >/dev/null
rm -rf "$old"
old_deb=$work/quillon_${revision%-*}_amd64.deb

new_root() { # NAME: an empty root whose package database knows the libraries as installed
    local root=$work/$1
    rm -rf "$root"
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers" "$root/.apt/empty"
    touch "$root/var/lib/dpkg/available" "$root/.apt/empty-file"
    for lib in $libraries; do
        printf 'Package: %s\nStatus: install ok installed\nVersion: 99:9999\nArchitecture: amd64\nMaintainer: none\nDescription: stand-in\n\n' "$lib"
    done > "$root/var/lib/dpkg/status"
    local s=$root/.apt
    mkdir -p "$s/lists/partial" "$s/cache/archives/partial" "$s/log"
    cat > "$s/apt.conf" <<EOF
Dir::Etc::Parts "$s/empty";
Dir::Etc::Main "$s/empty-file";
Dir::Etc::SourceList "$s/empty-file";
Dir::Etc::SourceParts "$s/empty";
Dir::Etc::Preferences "$s/empty-file";
Dir::Etc::PreferencesParts "$s/empty";
Dir::Etc::Trusted "$s/empty-file";
Dir::Etc::TrustedParts "$s/empty";
Dir::State "$s";
Dir::State::status "$root/var/lib/dpkg/status";
Dir::State::Lists "$s/lists";
Dir::Cache "$s/cache";
Dir::Log "$s/log";
APT::Sandbox::User "root";
DPkg::Options { "--root=$root"; "--force-script-chrootless"; };
DPkg::Use-Pty "false";
EOF
    echo "$root"
}
apt_in() { # ROOT ARGS...
    local root=$1; shift
    APT_CONFIG=$root/.apt/apt.conf DEBIAN_FRONTEND=noninteractive apt-get -q -y "$@" > "$root/.apt/out" 2>&1 ||
        { cat "$root/.apt/out"; fail "apt-get $* failed"; }
    grep -E '^(Unpacking|Removing|Purging|Setting up) ' "$root/.apt/out" | sed 's/^/  /'
}
installed() { # ROOT: "name version" of each package fully installed
    dpkg-query --admindir="$1/var/lib/dpkg" -W -f '${db:Status-Abbrev} ${Package} ${Version}\n' 'quillon*' 2>/dev/null |
        awk '$1 == "ii" { print $2, $3 }' | sort
}
expect_installed() { # ROOT PACKAGE...
    local root=$1; shift
    diff <(printf "%s $revision\n" "$@" | sort) <(installed "$root") ||
        fail "installed packages differ (- expected, + installed)"
    # Every file on disk belongs to an installed package and matches its package's copy.
    local p
    for p in "$@"; do
        dpkg-deb --fsys-tarfile "${deb[$p]}" | tar -x -C "$work/check" 2>/dev/null
        dpkg-query --admindir="$root/var/lib/dpkg" -L "$p" | sed 's|^/\.$||; /^$/d'
    done | sort -u > "$work/owned"
    (cd "$root" && find usr -mindepth 0 | sed 's|^|/|') | sort > "$work/present"
    diff <(grep -v -e '^/usr/share$' -e '^/usr/share/doc$' -e '^/usr$' "$work/owned") \
         <(grep -v -e '^/usr/share$' -e '^/usr/share/doc$' -e '^/usr$' "$work/present") ||
        fail "files on disk differ from what the installed packages own (- owned, + on disk)"
    diff -r "$work/check/usr" "$root/usr" >/dev/null || fail "installed files differ from the packages' copies"
    rm -rf "$work/check"/*
}
mkdir -p "$work/check"

echo "-- quillon-vst3 and quillon-common alone"
root=$(new_root alone)
apt_in "$root" install "${deb[quillon-vst3]}" "${deb[quillon-common]}"
expect_installed "$root" quillon-vst3 quillon-common
rm -rf "$root"

echo "-- 1.0.0's single package, then the whole new set over it"
root=$(new_root upgrade)
apt_in "$root" install "$old_deb"
[[ $(installed "$root") == "quillon ${revision%-*}" ]] || fail "the stand-in for 1.0.0 did not install"
apt_in "$root" install "${debs[@]}"
expect_installed "$root" quillon quillon-vst3 quillon-lv2 quillon-standalone quillon-render quillon-common
[[ ! -e $root/usr/share/doc/quillon/changelog.gz ]] || fail "1.0.0's changelog stayed"

echo "-- one format removed: the metapackage goes with it, the other formats stay"
apt_in "$root" remove quillon-lv2
expect_installed "$root" quillon-vst3 quillon-standalone quillon-render quillon-common
[[ ! -e $root/usr/lib/lv2 ]] || fail "the LV2 folder stayed"

echo "-- the rest purged"
apt_in "$root" purge quillon-vst3 quillon-standalone quillon-render quillon-common
[[ -z $(installed "$root") ]] || fail "packages left: $(installed "$root")"
[[ ! -e $root/usr ]] || fail "files left: $(cd "$root" && find usr | head)"
rm -rf "$root"

echo "-- 1.0.0's single package, then only quillon-vst3 and quillon-common"
root=$(new_root partial)
apt_in "$root" install "$old_deb"
apt_in "$root" install "${deb[quillon-vst3]}" "${deb[quillon-common]}"
expect_installed "$root" quillon-vst3 quillon-common
rm -rf "$root"

[[ $(md5sum < /var/lib/dpkg/status) == "$machine_status" ]] || fail "this machine's package database changed"
echo "apt: install, upgrade from ${revision%-*}, remove and purge as expected"
