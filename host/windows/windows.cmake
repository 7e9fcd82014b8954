# The Windows build of the host (mingw-w64): the POSIX calls of the file
# code are mapped onto the Windows C library by posix_compat.h.

function(glimra_windows_host_settings target)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/compat)
  target_compile_options(${target} PRIVATE
    -include ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/posix_compat.h)
endfunction()
