# The allocation probes: the plug-in's own objects with a counting allocator
# beside them (counting_allocator.cpp) and libstdc++ linked in statically,
# so that the allocator sees every allocation made for the plug-in. Test
# builds only, never deliverables, and never installed. Each bears the file
# name of its deliverable, by which hosts tell its level and width, in
# BUILD/allocation_probes; the target glimra_allocation_probes builds them.
set(GLIMRA_ALLOCATION_PROBE_DIR ${CMAKE_BINARY_DIR}/allocation_probes)
set(probe_dir ${CMAKE_CURRENT_LIST_DIR})
set(probe_targets)
foreach(variant ${GLIMRA_VARIANTS})
  set(target glimra_allocation_probe_${variant})
  add_library(${target} MODULE $<TARGET_OBJECTS:glimra_core_${variant}> ${probe_dir}/counting_allocator.cpp)
  target_compile_definitions(${target} PRIVATE
    $<TARGET_PROPERTY:glimra_core_${variant},INTERFACE_COMPILE_DEFINITIONS>)
  target_compile_options(${target} PRIVATE -fvisibility=hidden)
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  if(NOT WIN32)
    # Kept mapped after the host unloads it: the static libstdc++ holds its
    # emergency exception pool for the life of the library, and the leak
    # checker would count that pool as lost once the library was gone.
    target_link_options(${target} PRIVATE -Wl,-z,nodelete
      -Wl,--version-script=${probe_dir}/allocation_probe.map)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${probe_dir}/allocation_probe.map)
  endif()
  # The code every variant shares is linked in too, so that its allocations are counted.
  target_link_libraries(${target} PRIVATE glimra_core_common glimra_kernel_library_${variant})
  get_target_property(base glimra_plugin_${variant} OUTPUT_NAME)
  get_target_property(suffix glimra_plugin_${variant} SUFFIX)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME "${base}" SUFFIX "${suffix}"
    SKIP_BUILD_RPATH ON LIBRARY_OUTPUT_DIRECTORY ${GLIMRA_ALLOCATION_PROBE_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${GLIMRA_ALLOCATION_PROBE_DIR})
  list(APPEND probe_targets ${target})
endforeach()
add_custom_target(glimra_allocation_probes DEPENDS ${probe_targets})
