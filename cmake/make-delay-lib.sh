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
