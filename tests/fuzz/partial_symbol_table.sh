#!/bin/sh
# Copies an ELF32 little-endian file with its symbol table's sh_size 8 bytes short: the table then
# ends inside its last entry, which the loader must refuse.
# Usage: partial_symbol_table.sh IN OUT
set -eu
in=$1
out=$2
word() { od -An -tu4 -j "$1" -N4 "$in" | tr -d ' '; }
half() { od -An -tu2 -j "$1" -N2 "$in" | tr -d ' '; }
shoff=$(word 32)
shnum=$(half 48)
cp "$in" "$out"
i=0
while [ "$i" -lt "$shnum" ]; do
    header=$((shoff + 40 * i))
    if [ "$(word $((header + 4)))" -eq 2 ]; then  # SHT_SYMTAB
        size=$(($(word $((header + 20))) - 8))
        printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((size & 255)) $((size >> 8 & 255)) \
            $((size >> 16 & 255)) $((size >> 24 & 255)))" |
            dd of="$out" bs=1 seek=$((header + 20)) conv=notrunc status=none
        exit 0
    fi
    i=$((i + 1))
done
echo "partial_symbol_table.sh: $in has no symbol table" >&2
exit 1
