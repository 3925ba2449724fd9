#!/bin/sh
# Makes libsfx_delay.a in OUTDIR: for every function of the named system DLLs
# (the names of mingw's import libraries), a thunk that binds it on its first
# call through SfxBindDelayed (src/platform/win32/delay_load.cpp).
#
#   make-delay-lib.sh OUTDIR DLL...
#
# A thunk is a call to the common entry followed by its record: the RVA of
# its slot (eight-byte aligned) plus the number of its DLL among the
# arguments, then its name. The call
# leaves the record's address on the stack, so a thunk needs no relocation
# and no import table; each thunk and its slot are sections of their own,
# which --gc-sections drops when nothing calls them. About a third of the
# tool chain's delay imports (a jump, a load, a jump, an address table, a
# name table and three relocations per function).
set -e
out=$1
shift
# The number rides in the slot's RVA, below its alignment.
[ $# -le 8 ] || { echo "make-delay-lib.sh: at most 8 DLLs" >&2; exit 1; }
mkdir -p "$out"
lib=$out/libsfx_delay.a
rm -f "$lib"
number=0
objects=$out/libraries.o
# A name that two DLLs export is bound from the first one given, as the
# link order of separate import libraries would have it.
: >"$out/seen"
for name in "$@"; do
    i686-w64-mingw32-nm "/usr/i686-w64-mingw32/lib/lib$name.a" | sed -n 's/^[0-9a-f]* I __imp__\(.*\)$/\1/p' | sort -u |
        grep -vxF -f "$out/seen" >"$out/$name.names" || true
    cat "$out/$name.names" >>"$out/seen"
    awk -v dll="$number" '{
            symbol = $0; export = $0; sub(/@[0-9]+$/, "", export)
            printf "\t.section .text$dl_%s,\"xr\"\n\t.globl _%s\n_%s:\n", symbol, symbol, symbol
            printf "\tcall ___SfxDelayEntry\n\t.rva __sfx_slot_%s + %d\n\t.asciz \"%s\"\n", symbol, dll, export
            printf "\t.section .bss$dl_%s,\"bw\"\n\t.balign 8\n__sfx_slot_%s:\n\t.space 4\n", symbol, symbol
        }' "$out/$name.names" >"$out/$name.s"
    i686-w64-mingw32-as -o "$out/$name.o" "$out/$name.s"
    objects="$objects $out/$name.o"
    number=$((number + 1))
done
# The DLLs' names in their numbers' order and one handle for each.
{
    printf '\t.section .rdata$dl_names,"dr"\n\t.globl _SfxDelayLibraryNames\n_SfxDelayLibraryNames:\n'
    for name in "$@"; do printf '\t.asciz "%s.dll"\n' "$name"; done
    printf '\t.section .bss$dl_handles,"bw"\n\t.balign 4\n\t.globl _SfxDelayLibraryHandles\n'
    printf '_SfxDelayLibraryHandles:\n\t.space %d\n' $((4 * $#))
} >"$out/libraries.s"
i686-w64-mingw32-as -o "$out/libraries.o" "$out/libraries.s"
# shellcheck disable=SC2086 # the paths are the build's own, without blanks
i686-w64-mingw32-ar rcs "$lib" $objects
