# The matrix of variants: one row per interface level and address width that
# this platform ships, with the plug-in's file name and the name of the kernel
# library it binds to. The plug-ins, the kernel libraries, their tests and the
# probe plug-ins are all made from these rows; nothing else lists them.
#
# For each row NAME: GLIMRA_VARIANT_NAME_EA64 (0 or 1), _LEVEL (7 or 6),
# _PLUGIN (file name) and _KERNEL (file name). GLIMRA_VARIANTS lists the rows.
set(GLIMRA_VARIANTS)
macro(glimra_variant name ea64 level plugin_file kernel_file)
  list(APPEND GLIMRA_VARIANTS ${name})
  set(GLIMRA_VARIANT_${name}_EA64 ${ea64})
  set(GLIMRA_VARIANT_${name}_LEVEL ${level})
  set(GLIMRA_VARIANT_${name}_PLUGIN ${plugin_file})
  set(GLIMRA_VARIANT_${name}_KERNEL ${kernel_file})
endmacro()

if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  glimra_variant(ida7_32 0 7 Glimra.dll IDA.dll)
  glimra_variant(ida7_64 1 7 Glimra64.dll IDA64.dll)
elseif(WIN32)
  glimra_variant(ida6_32 0 6 Glimra.plw IDA.WLL)
  glimra_variant(ida6_64 1 6 Glimra.p64 IDA64.WLL)
else()
  glimra_variant(ida7_32 0 7 Glimra.so libida.so)
  glimra_variant(ida7_64 1 7 Glimra64.so libida64.so)
  glimra_variant(ida6_32 0 6 Glimra.plx libida.so)
  glimra_variant(ida6_64 1 6 Glimra.plx64 libida64.so)
endif()

# glimra_split_file_name(FILE BASE_VAR SUFFIX_VAR): "Glimra64.so" gives
# "Glimra64" and ".so", as a target's OUTPUT_NAME and SUFFIX want them.
function(glimra_split_file_name file base_var suffix_var)
  string(REGEX MATCH "\\.[^.]+$" suffix "${file}")
  string(REGEX REPLACE "\\.[^.]+$" "" base "${file}")
  set(${base_var} "${base}" PARENT_SCOPE)
  set(${suffix_var} "${suffix}" PARENT_SCOPE)
endfunction()
