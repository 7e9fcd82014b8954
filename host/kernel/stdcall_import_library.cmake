# Run after linking a 32-bit Windows kernel library (cmake -P): makes the
# import library the plug-ins link against. The kernel exports its __stdcall
# calls under plain names (linked with --kill-at), while a plug-in's compiler
# asks for the decorated ones (_next_head@16); the linker's own import
# library knows only the plain names. The export list the linker wrote names
# each call as "plain = decorated"; dlltool -k reads the decorated names and
# imports them under the plain ones.
#   DEF            the export list written by the linker (--output-def)
#   DLL_NAME       the kernel library's file name
#   DLLTOOL        the target's dlltool
#   IMPORT_LIBRARY the import library to replace
file(STRINGS "${DEF}" lines)
set(decorated "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^([ \t]+)[A-Za-z_0-9]+ = ([A-Za-z_0-9]+@[0-9]+)" "\\1\\2" line "${line}")
  string(APPEND decorated "${line}\n")
endforeach()
set(decorated_def "${DEF}.decorated")
file(WRITE "${decorated_def}" "${decorated}")
execute_process(
  COMMAND "${DLLTOOL}" -k --input-def "${decorated_def}" --dllname "${DLL_NAME}"
          --output-lib "${IMPORT_LIBRARY}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dlltool could not make ${IMPORT_LIBRARY}")
endif()
