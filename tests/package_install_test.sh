#!/bin/bash
# Installs the Debian package as a reader would and checks it: an ordinary
# user runs the viewer from their home, their run count and choices land in
# their state directory, the installed issue stays byte for byte as shipped,
# and removing the package leaves none of its files behind. Recording is a
# package of its own: quillbyte alone depends on no FFmpeg library and names
# quillbyte-record when asked to record .mkv; with quillbyte-record (the
# second package, when given) it records.
#   usage (as root, on a machine you may install on):
#     scripts/package.sh && tests/package_install_test.sh build/package/quillbyte{,-record}_*.deb
# Exit: 0 passed, 1 a check failed, 2 usage.
set -u
deb=${1:-} record_deb=${2:-}
if [[ -z $deb || ! -f $deb || ( -n $record_deb && ! -f $record_deb ) || $(id -u) -ne 0 ]]; then
  echo "usage (as root): $0 QUILLBYTE.deb [QUILLBYTE-RECORD.deb]" >&2
  exit 2
fi
deb=$(realpath "$deb")
[[ -z $record_deb ]] || record_deb=$(realpath "$record_deb")
user=qbreader
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
as_user() { runuser -u "$user" -- env -i HOME="/home/$user" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"; }

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "$deb" >/dev/null || { echo "FAIL: the package does not install" >&2; exit 1; }
id "$user" >/dev/null 2>&1 || useradd -m "$user"
state=/home/$user/.local/state/quillbyte/issue4
rm -rf "/home/$user/.local/state/quillbyte"

as_user quillbyte -h | grep -q -- "-nosnd" || fail "quillbyte -h does not print the options"
depends=$(dpkg-query -W -f='${Depends}' quillbyte)
[[ $depends != *libav* ]] || fail "quillbyte depends on FFmpeg's libraries: $depends"
[[ $(dpkg-query -W -f='${Suggests}' quillbyte) == *quillbyte-record* ]] || fail "quillbyte does not suggest quillbyte-record"
record() { as_user sh -c "cd && QB_FRONTEND=headless QB_KEYS='wait:200 Esc' QB_RECORD_SIZE=320x240 QB_RECORD=$1 qbtool testcard"; }
record card.mkv 2>&1 | grep -q "apt-get install quillbyte-record" ||
  fail "recording .mkv without quillbyte-record does not name the package"

cd "/home/$user"
# The pictures take a key, then the foreword (a first run) and the main menu.
as_user sh -c 'cd && QB_FRONTEND=headless QB_KEYS="wait:8000 Esc wait:3000 Esc wait:3000 Esc" quillbyte -nosnd >/dev/null 2>&1' ||
  fail "a headless run to the main menu and out failed"
if [[ -f $state/qb-04.008 ]]; then
  count=$(od -An -tu1 -N1 "$state/qb-04.008" | tr -d ' ')
  [[ $count == 1 ]] || fail "the run count in $state/qb-04.008 is $count, not 1"
  [[ $(stat -c %U "$state/qb-04.008") == "$user" ]] || fail "the user's copy is not the user's"
else
  fail "no $state/qb-04.008 after a run"
fi
(cd / && md5sum --quiet -c /var/lib/dpkg/info/quillbyte.md5sums) || fail "installed files changed"

as_user sh -c 'cd && QB_FRONTEND=headless QB_KEYS="Esc" quillbyte -nosnd -nogfx 2>/dev/null' |
  grep -q "You have run Quillbyte 2 times" || fail "the second run does not say \"You have run Quillbyte 2 times\""

# The sound setup writes the user's SOUND.CFG, which the viewer then reads.
as_user sh -c 'cd && QB_FRONTEND=headless QB_KEYS="Down Enter" quillbyte-setup' | grep -q "Setup file saved." ||
  fail "quillbyte-setup did not save"
[[ -f $state/SOUND.CFG ]] || fail "quillbyte-setup saved no $state/SOUND.CFG"
(cd / && md5sum --quiet -c /var/lib/dpkg/info/quillbyte.md5sums) || fail "installed files changed by the setup"

files=""
if [[ -n $record_deb ]]; then
  apt-get install -y -qq "$record_deb" >/dev/null || fail "quillbyte-record does not install"
  record card.mkv >/dev/null 2>&1 && [[ -s /home/$user/card.mkv ]] || fail "with quillbyte-record, .mkv does not record"
  files=$(dpkg -L quillbyte-record)
  apt-get remove -y -qq quillbyte-record >/dev/null || fail "quillbyte-record does not remove"
fi
files+=$'\n'$(dpkg -L quillbyte)
apt-get remove -y -qq quillbyte >/dev/null || fail "the package does not remove"
while read -r path; do
  [[ -z $path || $path == /. ]] && continue
  if [[ -f $path || -L $path ]]; then
    fail "left behind: $path"
  elif [[ -d $path && $path == *quillbyte* ]]; then
    fail "left behind: the directory $path"
  fi
done <<<"$files"

userdel -r "$user" 2>/dev/null
if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package install checks passed"
