#!/usr/bin/env bash
# check-imports.sh EXE: fails when the Windows program imports a function
# that the oldest Windows it runs on (XP x64 / Server 2003, version 5.2)
# does not export, that is one missing from scripts/imports-5.2.txt.
# check-imports.sh --update EXE: adds to that list the program's imports
# that mingw-w64's headers declare for 5.2 (a C probe built with
# _WIN32_WINNT and WINVER 0x0502 that takes each one's address), and names
# the ones they do not, which stay out: those want a look-up at run time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
list=$here/imports-5.2.txt
update=false
if [[ ${1:-} == --update ]]; then
  update=true
  shift
fi
exe=${1:?usage: check-imports.sh [--update] EXE}

# "dll function", one a line, from the import table.
imports() {
  x86_64-w64-mingw32-objdump -p "$1" |
    awk '/^The Import Tables/ {on = 1} /^The Function Table|^PE File Base/ {on = 0}
         on && /DLL Name:/ {dll = tolower($3)}
         on && /^\t[0-9a-f]+\t/ {print dll, $NF}' | sort -u
}
allowed() { sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$list" | sort -u; }

found=$(imports "$exe")
[[ -n $found ]] || { echo "check-imports: no import table in $exe" >&2; exit 1; }

if $update; then
  probe=$(mktemp -d)
  trap 'rm -rf "$probe"' EXIT
  {
    echo '#include <windows.h>'
    for h in aclapi.h commctrl.h commdlg.h objbase.h ole2.h shellapi.h shlobj.h uxtheme.h \
      errno.h io.h locale.h process.h setjmp.h signal.h stdio.h stdlib.h string.h wchar.h; do
      echo "#include <$h>"
    done
    # One address a line, so that an error's line number names the function.
    awk '{printf "void *probe_%d = (void *)&%s;\n", NR, $2}' <<<"$found"
  } >"$probe/probe.c"
  x86_64-w64-mingw32-gcc-posix -fsyntax-only -fmax-errors=0 -D_WIN32_WINNT=0x0502 -DWINVER=0x0502 \
    -DNTDDI_VERSION=0x05020000 "$probe/probe.c" 2>"$probe/errors" || true
  first=$(grep -n -m 1 'probe_1 ' "$probe/probe.c" | cut -d: -f1)
  mapfile -t bad < <(grep -o '^[^:]*probe\.c:[0-9]*:[0-9]*: error' "$probe/errors" |
    cut -d: -f2 | sort -un | awk -v first="$first" '{print $1 - first + 1}')
  declare -A refused=()
  for n in ${bad[@]+"${bad[@]}"}; do refused[$n]=1; done
  added=0
  n=0
  while read -r dll name; do
    n=$((n + 1))
    if grep -qx "$dll $name" <(allowed); then
      continue
    elif [[ -n ${refused[$n]:-} ]]; then
      echo "check-imports: $dll $name is not declared for Windows 5.2"
    else
      echo "$dll $name" >>"$list"
      added=$((added + 1))
    fi
  done <<<"$found"
  echo "check-imports: $added added to scripts/imports-5.2.txt"
  exit 0
fi

missing=$(comm -23 <(echo "$found") <(allowed))
if [[ -n $missing ]]; then
  echo "check-imports: $exe imports what Windows 5.2 does not export (not in scripts/imports-5.2.txt):" >&2
  sed 's/^/  /' <<<"$missing" >&2
  exit 1
fi
echo "check-imports: $exe: all $(wc -l <<<"$found") imports are in Windows 5.2"
