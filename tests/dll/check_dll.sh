#!/bin/sh
# Checks the real trailmark.j5p as the loader sees it: the export directory
# names the module trailmark.j5p and exports exactly the eight names, and the
# DLL imports nothing but the kernel32 calls the plugin makes and the C
# runtime's string and memory routines.
set -eu
dll=$1
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
dump=$($objdump -p "$dll")
fail=0

name=$(printf '%s\n' "$dump" | sed -n 's/^Name[[:space:]]*[0-9a-f]* \(.*\)$/\1/p' | head -n 1)
if [ "$name" != "trailmark.j5p" ]; then
    echo "module name is '$name', not trailmark.j5p"; fail=1
fi

exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
want="J5GST_GetMetadataIO
J5GST_RegisterMetadata
J5RP4_Register
J5_Apply
J5_GetDiagnostics
j5_def_count
j5_def_table
j5_manifest_data"
if [ "$exports" != "$want" ]; then
    echo "exports differ:"; printf '%s\n' "$exports"; fail=1
fi

allowed_kernel32=" CloseHandle CreateFileA FlushFileBuffers GetFileSizeEx GetLastError GetModuleFileNameA GetModuleHandleA GetProcAddress GetProcessHeap HeapAlloc HeapFree ReadFile SetEndOfFile SetFilePointer VirtualAlloc VirtualFree WriteFile "
allowed_crt=" memchr memcmp memcpy memmove memset strchr strcmp strlen strncmp strrchr "
dll_name=""
printf '%s\n' "$dump" | sed -n '/The Import Tables/,/The Export Tables/p' > "${TMPDIR:-/tmp}/imports.$$"
while read -r line; do
    case "$line" in
    "DLL Name: "*) dll_name=$(echo "${line#DLL Name: }" | tr 'A-Z' 'a-z') ;;
    *)
        fn=$(echo "$line" | awk 'NF == 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ {print $3}')
        [ -n "$fn" ] || continue
        case "$dll_name" in
        kernel32.dll) allowed=$allowed_kernel32 ;;
        msvcrt.dll) allowed=$allowed_crt ;;
        *) echo "imports from $dll_name: $fn"; fail=1; continue ;;
        esac
        case "$allowed" in *" $fn "*) ;; *) echo "unexpected import $dll_name!$fn"; fail=1 ;; esac ;;
    esac
done < "${TMPDIR:-/tmp}/imports.$$"
rm -f "${TMPDIR:-/tmp}/imports.$$"

[ $fail -eq 0 ] && echo "trailmark.j5p: module name, eight exports and imports as expected"
exit $fail
