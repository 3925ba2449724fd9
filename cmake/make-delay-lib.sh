#!/bin/sh
# Makes a delay-load import library for a system DLL from mingw's import
# library: libNAME_delay.a in OUTDIR.
set -e
name=$1 out=$2
lib=/usr/i686-w64-mingw32/lib/lib$name.a
mkdir -p "$out"
{
    echo "LIBRARY $name.dll"
    echo "EXPORTS"
    i686-w64-mingw32-nm "$lib" | sed -n 's/^[0-9a-f]* I __imp__\(.*\)$/\1/p' | sort -u
} >"$out/$name.def"
i686-w64-mingw32-dlltool -d "$out/$name.def" -y "$out/lib${name}_delay.a" -k
# The library's handle, zero until its first call, is its only initialised
# data: moved to the zero-filled data, so the stub needs no data section
# (512 bytes of file for the handles' 24).
head=$(ar t "$out/lib${name}_delay.a" | grep '_h\.o$')
(
    cd "$out"
    ar x "lib${name}_delay.a" "$head"
    i686-w64-mingw32-objcopy --remove-section=.bss --rename-section .data=.bss,alloc "$head"
    ar r "lib${name}_delay.a" "$head"
    rm -f "$head"
)
