#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt (or in the lists
# named as arguments, beside it) that are missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
(($#)) || set -- packages.txt

wanted=()
for list in "$@"; do
  mapfile -t -O "${#wanted[@]}" wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$here/$list" | grep -v '^$')
done
# "npm:FOLDER" names a folder of the repository whose package.json and
# lock file npm installs from the npm registry (with Debian's npm where the
# machine has none).
missing=()
npm_folders=()
for pkg in "${wanted[@]}"; do
  if [[ "$pkg" == npm:* ]]; then
    npm_folders+=("${pkg#npm:}")
    command -v npm >/dev/null || missing+=(npm)
    continue
  fi
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done

if [[ ${#missing[@]} -ne 0 ]]; then
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Installed again only where the lock file changed since.
for folder in ${npm_folders[@]+"${npm_folders[@]}"}; do
  folder="$here/../$folder"
  if [[ ! -f "$folder/node_modules/.package-lock.json" || "$folder/package-lock.json" -nt "$folder/node_modules/.package-lock.json" ]]; then
    echo "Installing the npm packages of ${folder#"$here/../"}"
    # The system's certificates, which Node.js may not take by itself.
    cafile=()
    if [[ -f /etc/ssl/certs/ca-certificates.crt ]]; then cafile=(--cafile /etc/ssl/certs/ca-certificates.crt); fi
    npm ci --prefix "$folder" --no-audit --no-fund --loglevel=error ${cafile[@]+"${cafile[@]}"}
  fi
done
