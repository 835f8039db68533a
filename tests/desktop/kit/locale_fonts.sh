#!/usr/bin/env bash
# The test desktop has a font for the language of every locale the pages ship, and a colour emoji font.
set -euo pipefail
missing=()
for file in "$LK_SOURCE_DIR"/frontend/public/locales/*.json; do
  locale=$(basename "$file" .json)
  # fontconfig tells the Chinese scripts apart by region, every other language by its code alone.
  case $locale in zh-*) lang=${locale,,} ;; *) lang=${locale%%-*} ;; esac
  [ -n "$(fc-list ":lang=$lang" family)" ] || missing+=("$locale ($lang)")
done
[ -n "$(fc-list ':color=true' family)" ] || missing+=("colour emoji")
if ((${#missing[@]})); then
  echo "locale_fonts: no font for ${missing[*]}; scripts/deps installs them" >&2
  exit 1
fi
echo "locale_fonts: a font for each of $(ls "$LK_SOURCE_DIR"/frontend/public/locales/*.json | wc -l) locales and colour emoji"
