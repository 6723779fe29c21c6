#!/bin/sh
# cmake --install into a scratch prefix: it installs exactly the listed files, the programs run
# from there, and the service unit names the program where this install put it. The build's
# own install manifest (what an uninstall removes) is left as it was.
# Usage: install_test.sh CMAKE BUILD_DIR
set -eu
cmake=$1
build=$2
work=$(mktemp -d)
prefix="$work/prefix"
manifest="$build/install_manifest.txt"
[ -f "$manifest" ] && cp "$manifest" "$work/manifest-before"

cleanup() {
  if [ -f "$work/manifest-before" ]; then cp "$work/manifest-before" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix "$prefix" >"$work/log" 2>&1 || fail "the install failed: $(cat "$work/log")"

# The BBC's ROM is built, and installed, where 64tass is.
rom=
[ -f "$build/oxbel.rom" ] && rom=share/oxbel/oxbel.rom
sort >"$work/expected" <<LIST
$rom
bin/oxbel
bin/oxbel-client
bin/oxbel-volume
lib/systemd/system/oxbel.service
lib/udev/rules.d/60-oxbel.rules
share/bash-completion/completions/oxbel-client
share/bash-completion/completions/oxbel-volume
share/man/man1/oxbel-client.1
share/man/man1/oxbel-volume.1
share/man/man1/oxbel.1
LIST
sed -i '/^$/d' "$work/expected"
sed "s|^$prefix/||" "$manifest" | sort >"$work/listed"
cmp -s "$work/expected" "$work/listed" ||
  fail "the install listed other files: $(diff "$work/expected" "$work/listed" || true)"
while read -r file; do
  [ -f "$prefix/$file" ] || fail "$file is listed but not installed"
done <"$work/expected"

for program in oxbel oxbel-client oxbel-volume; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
  version=$("$prefix/bin/$program" --version) || fail "$program --version failed"
  case "$version" in "$program "[0-9]*) ;; *) fail "$program --version said: $version" ;; esac
done
if [ -n "$rom" ]; then
  [ "$(wc -c <"$prefix/$rom")" -eq 16384 ] || fail "$rom is not a 16 KB ROM image"
fi
grep -qx "ExecStart=$prefix/bin/oxbel" "$prefix/lib/systemd/system/oxbel.service" ||
  fail "the unit does not start $prefix/bin/oxbel: $(grep ExecStart "$prefix/lib/systemd/system/oxbel.service")"
echo "install: all files in place"
