#!/usr/bin/env bash
# Installs the build into temporary prefixes and checks what a desktop needs of it.
# usage: install_test.sh BUILD-DIR CMAKE
set -uo pipefail
build=$1
cmake=${2:-cmake}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

prefix=$work/prefix
if ! "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
fi
share=$prefix/share

for f in bin/cdvault bin/cdvault-cli; do
  [[ -x $prefix/$f ]] || fail "$f is not installed as a program"
done
"$prefix/bin/cdvault-cli" --help >/dev/null || fail "installed cdvault-cli does not run"
# The libraries cdvault loads by name lie beside it, where the loader looks first.
for lib in dirpick systweak1 linkmake1; do
  [[ -f $prefix/bin/lib$lib.so ]] || fail "lib$lib.so is not installed beside cdvault"
done

desktop=$share/applications/cdvault.desktop
[[ -f $desktop ]] || fail "no desktop entry"
if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
  [[ -z $out ]] || fail "desktop-file-validate warns: $out"
else
  fail "desktop-file-validate is missing (package desktop-file-utils)"
fi
exec_prog=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[[ -x $prefix/bin/$exec_prog ]] || fail "Exec names '$exec_prog', which is not installed"
icon=$(sed -n 's/^Icon=//p' "$desktop")

# The MIME type the entry claims is the one the package defines, and the database maps ".qdf" to it.
mime=$(sed -n 's/^MimeType=\([^;]*\);.*/\1/p' "$desktop")
[[ -n $mime ]] || fail "the desktop entry names no MimeType"
xml=$share/mime/packages/vantaro-qdf.xml
grep -q "<mime-type type=\"$mime\">" "$xml" || fail "$xml does not define $mime"
grep -q "<glob pattern=\"\*.qdf\"/>" "$xml" || fail "$xml has no *.qdf glob"
if command -v update-mime-database >/dev/null; then
  grep -qx "[0-9]*:$mime:\*\.qdf" "$share/mime/globs2" 2>/dev/null \
    || fail "the installed MIME database does not map *.qdf to $mime"
  [[ -f $share/mime/${mime}.xml ]] || fail "update-mime-database did not take $mime"
fi
if command -v update-desktop-database >/dev/null; then
  grep -q "^$mime=.*cdvault.desktop" "$share/applications/mimeinfo.cache" \
    || fail "mimeinfo.cache does not name cdvault.desktop for $mime"
fi

# The icon: scalable plus one PNG per size, each really that size.
[[ -f $share/icons/hicolor/scalable/apps/$icon.svg ]] || fail "no scalable icon '$icon'"
for size in 16 24 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/$icon.png
  if [[ ! -f $png ]]; then fail "no ${size}px icon"; continue; fi
  [[ $(head -c 8 "$png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] || fail "$png is not a PNG"
  w=$(od -An -j16 -N4 -tu1 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
  h=$(od -An -j20 -N4 -tu1 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
  [[ $w == "$size" && $h == "$size" ]] || fail "$png is ${w}x${h}, not ${size}x${size}"
done

# A staged install leaves the system caches to the package manager.
DESTDIR=$work/stage "$cmake" --install "$build" --prefix /usr >/dev/null 2>&1 || fail "staged install"
[[ -f $work/stage/usr/share/applications/cdvault.desktop ]] || fail "staged install misses the entry"
[[ ! -e $work/stage/usr/share/mime/globs2 ]] || fail "staged install built a MIME cache"

[[ $failures -eq 0 ]] || exit 1
echo "install checks passed"
