#!/usr/bin/env bash
# The Debian package that `cpack -G DEB` made in BUILD_DIR: its name and
# control fields, its exact list of files, lintian, then the programs and
# pages unpacked into a scratch root (dpkg -x) and run from there.
#
# Usage: tests/package_test.sh BUILD_DIR
# Needs dpkg-dev, lintian, file and man-db.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1

fail() {
  echo "package: $*" >&2
  exit 1
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/treegen_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb"
changelog=$(dpkg-parsechangelog -l packaging/changelog -S Version)
[ "$changelog" = "$version" ] ||
  fail "packaging/changelog's last entry is $changelog, the project's version $version"
[ "$(dpkg-deb -f "$deb" Package)" = treegen ] || fail "the package is not named treegen"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
# dpkg-shlibdeps found the C and C++ libraries the programs link.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6; do
  [[ $depends == *"$library "* ]] || fail "Depends ($depends) does not name $library"
done
# The completions load only through bash-completion.
[ "$(dpkg-deb -f "$deb" Recommends)" = bash-completion ] ||
  fail "the package does not recommend bash-completion"

expected=$(
  cat <<'EOF'
./usr/
./usr/bin/
./usr/bin/treegen
./usr/bin/treekit
./usr/share/
./usr/share/bash-completion/
./usr/share/bash-completion/completions/
./usr/share/bash-completion/completions/treegen
./usr/share/bash-completion/completions/treekit
./usr/share/doc/
./usr/share/doc/treegen/
./usr/share/doc/treegen/changelog.gz
./usr/share/doc/treegen/copyright
./usr/share/doc/treegen/examples/
./usr/share/doc/treegen/examples/deepest.py
./usr/share/doc/treegen/examples/deepest_first.py
./usr/share/doc/treegen/examples/height.py
./usr/share/doc/treegen/examples/height_bfs.py
./usr/share/doc/treegen/examples/height_edges.py
./usr/share/doc/treegen/examples/height_recursive.py
./usr/share/doc/treegen/examples/height_small.py
./usr/share/doc/treegen/examples/is_deepest.py
./usr/share/doc/treegen/examples/path_sum.fmt
./usr/share/doc/treegen/examples/path_sum.py
./usr/share/doc/treegen/examples/path_sum_root.py
./usr/share/man/
./usr/share/man/man1/
./usr/share/man/man1/treegen.1.gz
./usr/share/man/man1/treekit.1.gz
EOF
)
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | LC_ALL=C sort)
if [ "$contents" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$contents") >&2 || true
  fail "the package's files differ from the list above (< expected, > in the package)"
fi
# Owned by root, files 0644 and 0755, directories 0755.
if dpkg-deb -c "$deb" | awk '$2 != "root/root" || ($1 != "-rw-r--r--" && $1 != "-rwxr-xr-x" &&
  $1 != "drwxr-xr-x") { bad = 1; print } END { exit !bad }' >&2; then
  fail "files above have another owner or mode"
fi

# Errors and warnings fail; information tags are printed.
lintian --info --display-info --fail-on error,warning "$deb" ||
  fail "lintian found errors or warnings"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
for program in treegen treekit; do
  file "$root/usr/bin/$program" | grep -q ', stripped' || fail "usr/bin/$program is not stripped"
  [ "$("$root/usr/bin/$program" --version)" = "$program $version" ] ||
    fail "usr/bin/$program --version is not \"$program $version\""
  page="$root/usr/share/man/man1/$program.1.gz"
  # gzip -n: no name and no time in the header (flags byte 3, time bytes 4 to 7).
  [ "$(od -An -tx1 -j3 -N5 "$page" | tr -d ' ')" = 0000000000 ] ||
    fail "$program.1.gz has a name or a time in its gzip header"
  MANWIDTH=80 man -l "$page" 2>&1 >"$root/$program.txt" | grep . &&
    fail "man -l $program.1.gz complained"
  grep -q "^NAME" "$root/$program.txt" && grep -Eq "^ +$program +- " "$root/$program.txt" ||
    fail "man -l $program.1.gz does not show its NAME"
done

# The programs of the package write a series and check it.
status=0
(cd "$root" && TREEGEN_SEED=1000 usr/bin/treegen trees.txt 5 9 2 </dev/null) || status=$?
[ "$status" -eq 1 ] || fail "usr/bin/treegen ended with status $status, not 1"
[ "$(cd "$root" && usr/bin/treekit check trees.txt)" = "trees.txt: valid, 3 trees of 5 to 9 nodes, step 2" ] ||
  fail "usr/bin/treekit check does not accept the series"
[ "$(cd "$root" && usr/bin/treekit seed trees.txt)" = "TREEGEN_SEED=1000 treegen trees.txt 5 9 2" ] ||
  fail "usr/bin/treekit seed does not find the seed"
# The examples of the package run as the guide runs them.
[ "$(cd "$root" && usr/bin/treekit stress trees.txt -- python3 usr/share/doc/treegen/examples/height.py |
  head -n 1)" = "all 3 trees pass, 5 to 9 nodes" ] || fail "the package's examples do not run"
# The installed completions load and register both programs.
bash --norc --noprofile -c ". '$root/usr/share/bash-completion/completions/treegen' &&
  complete -p treegen treekit" >/dev/null || fail "the installed completions do not load"
echo "package: $(basename "$deb") is as expected"
