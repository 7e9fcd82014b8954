#!/usr/bin/env bash
# Static checks of the Windows builds (scripts/build-windows.sh), for the
# 32-bit ones above all, which cannot run on these machines:
# - each file has the right machine type;
# - a plug-in exports PLUGIN and nothing else, imports from its kernel library
#   exactly the host entry points of its level, and imports nothing but its
#   kernel and Windows system libraries (no compiler runtime beside it);
# - a kernel library exports exactly its level's entry points and the
#   glimra_kernel_ calls of glimra-host;
# - glimra-host.exe needs no compiler runtime library either.
# Usage: bash scripts/check-windows-libraries.sh [build-win64|build-win32]...
set -euo pipefail
objdump() { command "${OBJDUMP:-x86_64-w64-mingw32-objdump}" "$@"; }
nm() { command "${NM:-x86_64-w64-mingw32-nm}" "$@"; }
cd "$(dirname "$0")/.."

ida7="callui decode_insn del_item_color get_flags_ex get_func get_item_color idadir inf next_head prev_head print_insn_mnem print_operand qfree set_item_color tag_remove"
ida6="callui cmd decode_insn del_item_color get_flags_ex get_func get_item_color idadir inf next_head prev_head set_item_color tag_remove ua_mnem ua_outop2"
driver="glimra_kernel_address_bits glimra_kernel_level glimra_kernel_open_session glimra_kernel_set_view"
system_libraries="KERNEL32.dll msvcrt.dll USER32.dll ADVAPI32.dll"
failures=0

fail() {
  echo "check-windows-libraries: $*" >&2
  failures=$((failures + 1))
}

sorted() { tr ' ' '\n' | sed '/^$/d' | sort | tr '\n' ' '; }

# The names a file exports, sorted.
exports() {
  objdump -p "$1" | awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
    on && NF == 0 {on = 0} on {print $NF}' | sort | tr '\n' ' '
}

# The libraries a file imports from.
imported_libraries() { objdump -p "$1" | awk '/DLL Name:/ {print $3}' | sort -u | tr '\n' ' '; }

# The names a file imports from one library, sorted.
imports_from() {
  objdump -p "$1" | awk -v lib="$2" '/DLL Name:/ {on = ($3 == lib); next}
    on && /Hint\/Ord/ {next} on && NF == 0 {on = 0} on && NF >= 3 {print $NF}' | sort | tr '\n' ' '
}

check_machine() {
  local file=$1 format=$2
  objdump -f "$file" | grep -q "file format $format" || fail "$file: not $format"
}

check_no_runtime() {
  local file=$1 kernel=${2:-}
  for library in $(imported_libraries "$file"); do
    [ "$library" = "$kernel" ] && continue
    case " $system_libraries " in
      *" $library "*) ;;
      *) fail "$file: imports $library, which is neither its kernel nor a Windows system library" ;;
    esac
  done
}

check_build() {
  local dir=$1 format level_names
  local -a kernels plugins
  case $dir in
    *win64) format=pei-x86-64; level_names=$ida7; kernels=(IDA.dll IDA64.dll); plugins=(Glimra.dll Glimra64.dll) ;;
    *win32) format=pei-i386; level_names=$ida6; kernels=(IDA.WLL IDA64.WLL); plugins=(Glimra.plw Glimra.p64) ;;
    *) fail "$dir: unknown build"; return ;;
  esac
  local expected_kernel expected_plugin
  expected_kernel=$(echo "$level_names $driver" | sorted)
  expected_plugin=$(echo "$level_names" | sorted)
  check_machine "$dir/glimra-host.exe" "$format"
  check_no_runtime "$dir/glimra-host.exe"
  for i in 0 1; do
    local kernel=$dir/${kernels[$i]} plugin=$dir/plugins/${plugins[$i]}
    check_machine "$kernel" "$format"
    check_no_runtime "$kernel"
    [ "$(exports "$kernel")" = "$expected_kernel" ] ||
      fail "$kernel: exports $(exports "$kernel"), expected $expected_kernel"
    check_machine "$plugin" "$format"
    check_no_runtime "$plugin" "${kernels[$i]}"
    [ "$(exports "$plugin")" = "PLUGIN " ] || fail "$plugin: exports $(exports "$plugin"), expected PLUGIN only"
    [ "$(imports_from "$plugin" "${kernels[$i]}")" = "$expected_plugin" ] ||
      fail "$plugin: imports $(imports_from "$plugin" "${kernels[$i]}") from ${kernels[$i]}, expected $expected_plugin"
  done
  [ -f "$dir/plugins/Glimra.kvt" ] || fail "$dir/plugins/Glimra.kvt: missing"
  [ "$format" = pei-i386 ] && check_stdcall "$dir" "$level_names" "${kernels[@]}"
  return 0
}

# The 32-bit kernels' calls with a fixed argument list are __stdcall: the
# import library the plug-ins linked against binds the decorated names
# (_next_head@8) to the plain exports, and the kernel's code pops the
# arguments (ret $8). callui and the data keep plain names.
check_stdcall() {
  local dir=$1 names=$2 kernel
  shift 2
  for kernel in "$@"; do
    local library symbols
    library=$(ls "$dir"/import/lib"${kernel%.*}".*a 2>/dev/null | head -n 1)
    [ -n "$library" ] || { fail "$dir: no import library for $kernel"; continue; }
    symbols=$(nm "$library" | awk '$2 == "I" {print $3}')
    for name in $names; do
      case $name in
        callui | inf | cmd) grep -qx "__imp__$name" <<<"$symbols" || fail "$library: $name is not imported plainly" ;;
        *) grep -qx "__imp__$name@[0-9]*" <<<"$symbols" || fail "$library: $name is not __stdcall" ;;
      esac
    done
    local returns
    returns=$(objdump -d "$dir/$kernel" | awk '/<_next_head@[0-9]+>:/ {on = 1; next}
      on && /^$/ {on = 0} on && /\tret /')
    grep -q 'ret *\$0x' <<<"$returns" || fail "$dir/$kernel: next_head does not pop its arguments"
  done
}

dirs=("$@")
[ ${#dirs[@]} -gt 0 ] || dirs=(build-win64 build-win32)
for dir in "${dirs[@]}"; do check_build "$dir"; done
if [ "$failures" -gt 0 ]; then
  echo "check-windows-libraries: $failures problem(s)" >&2
  exit 1
fi
echo "check-windows-libraries: ${dirs[*]}: machine types, exports and imports as expected"
