#!/usr/bin/env bash
# placeholder.sh READELF SDL LIBRARY OUT.c OUT.map
#
# Writes the source and the version script of a placeholder for LIBRARY (a shared library SDL
# is linked with): every symbol SDL takes from it, at the version SDL asks for, each function
# answering 0 (no object, no count, no error code that would read as a handle) and each
# variable of the size LIBRARY gives it.  Nothing of LIBRARY's own is copied: only the names.
set -euo pipefail
readelf=$1 sdl=$2 library=$3 out_c=$4 out_map=$5

# "TYPE NAME VERSION" for every symbol SDL leaves undefined, VERSION empty when it has none.
"$readelf" --dyn-syms -W "$sdl" |
  awk '$7 == "UND" && $8 != "" { split($8, p, "@"); print $4, p[1], (p[2] == "" ? p[3] : p[2]) }' \
  > "$out_c.wanted"
# "NAME SIZE" for every symbol LIBRARY defines.
"$readelf" --dyn-syms -W "$library" |
  awk '$7 != "UND" && $8 != "" && ($5 == "GLOBAL" || $5 == "WEAK") { split($8, p, "@"); print p[1], $3 }' \
  > "$out_c.defined"

awk -v out_c="$out_c" -v out_map="$out_map" '
  FNR == NR { size[$1] = $2; next }
  ($2 in size) && !($2 in seen) {
    seen[$2] = 1
    if ($1 == "OBJECT") printf "char %s[%d];\n", $2, (size[$2] > 0 ? size[$2] : 1) > out_c
    else printf "long %s(void) { return 0; }\n", $2 > out_c
    version = $3
    if (version != "" && !(version in listed)) { listed[version] = 1; order[++versions] = version }
    names[version] = names[version] "    " $2 ";\n"
    count++
  }
  END {
    if (count == 0) { printf "" > out_c; print "{ local: *; };" > out_map; exit }
    if (versions == 0) { printf "{\n  global:\n%s  local: *;\n};\n", names[""] > out_map; exit }
    # A reference without a version is met by a definition of any version: the first takes them.
    for (k = 1; k <= versions; ++k)
      printf "%s {\n  global:\n%s%s  local: *;\n};\n", order[k], names[order[k]],
             (k == 1 ? names[""] : "") > out_map
  }' "$out_c.defined" "$out_c.wanted"
rm -f "$out_c.wanted" "$out_c.defined"
