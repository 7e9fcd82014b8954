# The kernel: the session and the database model (width-independent), and
# per interface level and address width the host's entry points.
#   glimra_kernel_VARIANT: the entry points' objects, for the kernel library
#     and for tests that link a plug-in's objects in-process.
#   glimra_kernel_library_VARIANT: the kernel library itself.
set(GLIMRA_KERNEL_DIR ${CMAKE_BINARY_DIR}/kernel)
set(GLIMRA_KERNEL_VARIANT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/entry_points.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kernel_seam.cpp)
# The width-independent part the library needs beside the entry points.
set(GLIMRA_KERNEL_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/kernel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/database.cpp)
add_library(glimra_kernel_core OBJECT ${GLIMRA_KERNEL_CORE_SOURCES})
target_compile_options(glimra_kernel_core PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)

# glimra_add_kernel(VARIANT), for a row of the variant matrix
# (cmake/variants.cmake).
function(glimra_add_kernel variant)
  set(ea64 ${GLIMRA_VARIANT_${variant}_EA64})
  set(ida_level ${GLIMRA_VARIANT_${variant}_LEVEL})
  set(library_name ${GLIMRA_VARIANT_${variant}_KERNEL})
  add_library(glimra_kernel_${variant} OBJECT ${GLIMRA_KERNEL_VARIANT_SOURCES})
  target_compile_definitions(glimra_kernel_${variant} PUBLIC
    GLIMRA_EA64=${ea64} GLIMRA_IDA_LEVEL=${ida_level})
  target_compile_definitions(glimra_kernel_${variant} PRIVATE GLIMRA_KERNEL_BUILD)
  target_compile_options(glimra_kernel_${variant} PRIVATE
    -fvisibility=hidden -fvisibility-inlines-hidden)

  add_library(glimra_kernel_library_${variant} SHARED
    $<TARGET_OBJECTS:glimra_kernel_${variant}> $<TARGET_OBJECTS:glimra_kernel_core>)
  glimra_split_file_name(${library_name} base suffix)
  # Windows: beside glimra-host.exe, where the system finds a plug-in's
  # imported library; elsewhere in a folder per level.
  if(WIN32)
    set(output ${CMAKE_BINARY_DIR})
  else()
    set(output ${GLIMRA_KERNEL_DIR}/ida${ida_level})
  endif()
  set_target_properties(glimra_kernel_library_${variant} PROPERTIES
    PREFIX "" OUTPUT_NAME "${base}" SUFFIX "${suffix}"
    LIBRARY_OUTPUT_DIRECTORY ${output}
    RUNTIME_OUTPUT_DIRECTORY ${output}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/import)
  if(WIN32)
    install(TARGETS glimra_kernel_library_${variant} RUNTIME DESTINATION .)
  else()
    install(TARGETS glimra_kernel_library_${variant} LIBRARY DESTINATION kernel/ida${ida_level})
  endif()
  if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    # __stdcall calls under plain export names, and an import library that
    # binds the plug-ins' decorated references to them.
    set(def ${CMAKE_BINARY_DIR}/import/${base}.def)
    target_link_options(glimra_kernel_library_${variant} PRIVATE
      -Wl,--kill-at,--output-def,${def})
    add_custom_command(TARGET glimra_kernel_library_${variant} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DDEF=${def} -DDLL_NAME=${library_name}
        -DDLLTOOL=${GLIMRA_DLLTOOL}
        -DIMPORT_LIBRARY=$<TARGET_LINKER_FILE:glimra_kernel_library_${variant}>
        -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/stdcall_import_library.cmake
      VERBATIM)
  endif()
  if(NOT WIN32)
    set(map ${CMAKE_CURRENT_LIST_DIR}/exports_ida${ida_level}.map)
    target_link_options(glimra_kernel_library_${variant} PRIVATE -Wl,--version-script=${map})
    set_property(TARGET glimra_kernel_library_${variant} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
endfunction()

if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  string(REGEX REPLACE "g(cc|\\+\\+)(-posix)?$" "dlltool" dlltool_guess "${CMAKE_CXX_COMPILER}")
  find_program(GLIMRA_DLLTOOL NAMES ${dlltool_guess} dlltool REQUIRED)
endif()
foreach(variant ${GLIMRA_VARIANTS})
  glimra_add_kernel(${variant})
endforeach()
set(GLIMRA_KERNEL_DIR ${GLIMRA_KERNEL_DIR} PARENT_SCOPE)

set(kernel_libraries)
foreach(variant ${GLIMRA_VARIANTS})
  list(APPEND kernel_libraries glimra_kernel_library_${variant})
endforeach()
add_custom_target(glimra_kernels ALL DEPENDS ${kernel_libraries})
