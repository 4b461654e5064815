#!/usr/bin/env bash
# Formats the C and C++ sources with clang-format, as .clang-format (and the folders' own
# files) describe them.
#
# Usage: scripts/format.sh          rewrite every file that is not formatted
#        scripts/format.sh --check  change nothing; list the files that are not formatted
#                                   and exit with 1 if there is one
#   CLANG_FORMAT=PROGRAM            the clang-format to run (default: clang-format)
#
# The style files are written for clang-format 14; another version may lay out a few lines
# differently, so the script says when it runs one.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
clang_format=${CLANG_FORMAT:-clang-format}
folders=(platform src tools launcher tests bench fuzz)

check=0
case "${1:-}" in
  '') ;;
  --check) check=1 ;;
  *) echo "format.sh: unknown option '$1'" >&2; exit 2 ;;
esac

if ! version=$("$clang_format" --version 2>/dev/null); then
  echo "format.sh: $clang_format not found (scripts/deps.sh format installs it)" >&2
  exit 2
fi
case $version in
  *" version 14."*) ;;
  *) echo "format.sh: note: the style is written for clang-format 14; this is: $version" >&2 ;;
esac

mapfile -d '' files < <(find "${folders[@]}" -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

if [ "$check" -eq 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -r -n 16 -P "$(nproc)" "$clang_format" -i
  exit 0
fi

# A file is listed when clang-format would change it, or cannot read it.
export clang_format
unformatted=$(printf '%s\0' "${files[@]}" | xargs -0 -r -n 1 -P "$(nproc)" sh -c '
  "$clang_format" --dry-run -Werror "$1" >/dev/null 2>&1 || printf "%s\n" "$1"' sh | sort)
if [ -n "$unformatted" ]; then
  echo "Not formatted (make format rewrites them):"
  printf '%s\n' "$unformatted" | sed 's/^/  /'
  exit 1
fi
echo "All ${#files[@]} files are formatted."
