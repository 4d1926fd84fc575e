#!/usr/bin/env bash
# Builds the Debian package and the Windows zip with cpack and checks what a
# user gets: exactly the files listed below, no library beyond libc and the
# C++ runtime on Linux, a .deb that lintian passes without an error or a
# warning, no MinGW runtime DLL beside vantrel.exe, text files with CR LF
# line ends in the zip, and binaries and manual pages that work once unpacked.
# Needs the Debian packages cmake ninja-build g++ libgtest-dev dpkg-dev unzip
# g++-mingw-w64-x86-64 groff-base, and lintian for its check.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=$root/build/packages

fail() {
    echo "check-packages: $*" >&2
    exit 1
}

# Compares the sorted file list on stdin with the expected one.
expect_files() {
    local what=$1
    shift
    local actual expected
    actual=$(sort)
    expected=$(printf '%s\n' "$@" | sort)
    if [ "$actual" != "$expected" ]; then
        echo "check-packages: $what holds other files than expected:" >&2
        diff <(echo "$expected") <(echo "$actual") >&2 || true
        exit 1
    fi
}

for tool in dpkg-deb dpkg-shlibdeps unzip groff x86_64-w64-mingw32-objdump; do
    command -v "$tool" >/dev/null || fail "$tool is missing"
done
rm -rf "$out"
mkdir -p "$out"

echo "== Debian package"
# A build of its own, of the packaged targets only: cpack would otherwise
# build every test first.
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build build/package --target vantrel vantrel-sim vantrel_docs
(cd build/package && cpack -G DEB -B "$out/deb" >/dev/null)
debs=("$out"/deb/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $out/deb"
deb=${debs[0]}
echo "$(basename "$deb"):"
dpkg-deb -c "$deb"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | expect_files "$(basename "$deb")" \
    ./usr/bin/vantrel \
    ./usr/bin/vantrel-sim \
    ./usr/share/doc/vantrel/README.md \
    ./usr/share/doc/vantrel/changelog.Debian.gz \
    ./usr/share/doc/vantrel/changelog.gz \
    ./usr/share/doc/vantrel/copyright \
    ./usr/share/doc/vantrel/examples/blink.hex \
    ./usr/share/doc/vantrel/vantrel.ini \
    ./usr/share/man/man1/vantrel.1.gz \
    ./usr/share/man/man1/vantrel-sim.1.gz

if command -v lintian >/dev/null; then
    # Run as root it says so on standard error; that is not about the package.
    lintian --fail-on error,warning "$deb" 2> >(grep -v '^running with root privileges' >&2) ||
        fail "lintian found errors or warnings in $(basename "$deb")"
    echo "lintian: no errors, no warnings"
else
    echo "lintian is not installed: the .deb is not linted"
fi

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[ -n "$depends" ] || fail "the package lists no Depends"
for dependency in ${depends//,/ }; do
    case $dependency in
    libc6 | libgcc-s1 | libstdc++6 | \(* | *\)) ;;
    *) fail "unexpected dependency $dependency" ;;
    esac
done

unpacked=$out/deb/root
dpkg-deb -x "$deb" "$unpacked"
# An empty PATH and working directory: no settings file may be found, so the
# run shows the usage text and touches no port.
mkdir "$out/deb/empty"
usage=$(cd "$out/deb/empty" && env -i PATH=/nonexistent "$unpacked/usr/bin/vantrel" 2>&1) ||
    fail "the packaged vantrel failed without arguments"
grep -q '^Port number and speed: -p<n>\[:<bps>\]$' <<<"$usage" ||
    fail "the packaged vantrel printed no usage text"
status=0
"$unpacked/usr/bin/vantrel-sim" --no-such-option 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "the packaged vantrel-sim gave $status for a bad option, not 2"
# The version the package carries is the one the tool reports.
version=$(dpkg-deb -f "$deb" Version)
[ "$("$unpacked/usr/bin/vantrel-sim" --version)" = "vantrel-sim $version" ] ||
    fail "the packaged vantrel-sim does not report version $version"
for page in "$unpacked"/usr/share/man/man1/*.1.gz; do
    warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

echo "== Windows zip"
cmake --preset windows >/dev/null
cmake --build --preset windows
(cd build/windows && cpack -G ZIP -B "$out/zip" >/dev/null)
zips=("$out"/zip/*.zip)
[ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}" ] || fail "expected one .zip in $out/zip"
zip=${zips[0]}
top=$(basename "$zip" .zip)
unzip -l "$zip"
unzip -Z1 "$zip" | grep -v '/$' | expect_files "$(basename "$zip")" \
    "$top/vantrel.exe" \
    "$top/vantrel.ini" \
    "$top/README.txt" \
    "$top/LICENSE.txt" \
    "$top/README.md"

unzip -q "$zip" -d "$out/zip/root"
# Notepad shows a file with bare LF line ends as one long line.
for text in vantrel.ini README.txt LICENSE.txt; do
    if grep -qv $'\r$' "$out/zip/root/$top/$text"; then
        fail "$text in the zip has a line without CR LF"
    fi
done
# MinGW's own runtime (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll)
# is not on a user's machine; the system DLLs are.
dlls=$(x86_64-w64-mingw32-objdump -p "$out/zip/root/$top/vantrel.exe" | awk '/DLL Name:/ { print $3 }')
echo "vantrel.exe imports: $(echo $dlls)"
if grep -qi '^lib' <<<"$dlls"; then
    fail "vantrel.exe needs a MinGW runtime DLL"
fi

echo "Both packages hold what they should."
