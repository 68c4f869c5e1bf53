#!/usr/bin/env bash
# Builds the Debian package in the Release build folder build-package/
# (cpack -G DEB), checks it with lintian, desktop-file-validate and
# appstreamcli, and starts the packaged program once under Xvfb. Under CI
# (CI=true) the package is installed with apt-get, /usr/bin/palvorin is
# started and the package removed again; elsewhere it is only unpacked into
# a temporary folder and started from there, so that an installed Palvorin
# is never touched.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-package
jobs=$(nproc)
((jobs <= 4)) || jobs=4
id=io.github.palvorin.Palvorin

fail() {
  echo "package: $*" >&2
  exit 1
}

# Debian's own compiler and linker flags, with every hardening feature, and
# its -O2 rather than the Release build's -O3.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPALVORIN_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
ninja -C "$build" -j"$jobs"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
logged=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
[[ $logged == "$version" ]] ||
  fail "packaging/debian/changelog's last entry is $logged, the project's version $version"
deb=$build/palvorin_${version}_amd64.deb
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
[[ -f $deb ]] || fail "cpack made no $deb"
echo "package: $deb"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libqt6widgets6* ]] || fail "no dependencies found by dpkg-shlibdeps: $depends"

lintian --info --fail-on error,warning "$deb"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp/root"
share=$tmp/root/usr/share
for file in usr/bin/palvorin usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml \
  usr/share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/$id.png \
  usr/share/icons/hicolor/scalable/apps/$id.svg usr/share/doc/palvorin/{copyright,changelog.gz} usr/share/man/man1/palvorin.1.gz; do
  [[ -f $tmp/root/$file ]] || fail "the package has no /$file"
done
desktop-file-validate "$share/applications/$id.desktop"
grep -qx "Icon=$id" "$share/applications/$id.desktop" || fail "the desktop entry's icon is not $id"
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml"
# The tree as installed: the metainfo's launchable must be there beside it.
appstreamcli validate-tree --no-net "$tmp/root"

if [[ ${CI:-} == true ]]; then
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
  apt_get() { "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -o Dpkg::Use-Pty=0 "$@"; }
  apt_get install -y "./$deb"
  trap 'apt_get remove -y palvorin; rm -rf "$tmp"' EXIT
  scripts/ui-smoke.sh /usr/bin/palvorin "$tmp/ui-smoke.png"
else
  scripts/ui-smoke.sh "$tmp/root/usr/bin/palvorin" "$tmp/ui-smoke.png"
fi
