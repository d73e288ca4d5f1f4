# shellcheck shell=sh
# Debian source packages of the machine's own release, fetched with
# `apt-get source` under a private apt configuration: the machine's apt
# sources, lists and cache stay untouched. The archives are those the machine
# installs from (scripts/lib/deb-src-entries.py). Run from the repository's root.

# The private apt folder, an absolute path: the sourcing script sets it.
debian_source_apt=""
# Its indexes are brought up to date once per run.
debian_source_ready=""

# fetch_debian_source PACKAGE VERSION DEST_DIR: unpacks the source package
# PACKAGE=VERSION, Debian's patches applied, into DEST_DIR (emptied first).
fetch_debian_source() {
  if [ -z "$debian_source_ready" ]; then
    debian_source_update
    debian_source_ready=yes
  fi
  debian_source_unpack "$1" "$2" "$3"
}

# Private folders: no lock to take, and no switch to apt's own user, who could
# not write there.
debian_source_apt_get() {
  apt-get -q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$debian_source_apt/sources.list.d" \
    -o Dir::State::Lists="$debian_source_apt/lists" -o Dir::Cache="$debian_source_apt/cache" \
    -o Debug::NoLocking=1 -o APT::Sandbox::User=root "$@"
}

# Subshells: their variables stay their own.
debian_source_update() (
  : "${debian_source_apt:?must name the private apt folder}"
  rm -rf "$debian_source_apt"
  mkdir -p "$debian_source_apt/lists/partial" "$debian_source_apt/cache/archives/partial" \
    "$debian_source_apt/sources.list.d"
  # shellcheck source=/dev/null
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  python3 scripts/lib/deb-src-entries.py "$codename" /etc/apt >"$debian_source_apt/sources.list.d/debian.sources"
  log="$debian_source_apt/update.log"
  debian_source_apt_get update >"$log" 2>&1 || { cat "$log"; exit 1; }
)

debian_source_unpack() (
  package=$1 version=$2 dest=$3
  log="$debian_source_apt/source-$package.log"
  rm -rf "$dest"
  mkdir -p "$dest"
  (cd "$dest" && debian_source_apt_get source "$package=$version") >"$log" 2>&1 || { cat "$log"; exit 1; }
)
