# The corpus scan: walking paths, worker processes, JSON results and the merge
# of shards. Result lines are written by json_writer and read back with
# nlohmann-json (whose dump gives the same bytes); file digests with nettle.
find_package(nlohmann_json REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(GLIMRA_NETTLE REQUIRED IMPORTED_TARGET nettle)

file(GLOB GLIMRA_SCAN_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_library(glimra_host_scan OBJECT ${GLIMRA_SCAN_SOURCES})
target_link_libraries(glimra_host_scan PUBLIC
  glimra_host_kernel nlohmann_json::nlohmann_json PkgConfig::GLIMRA_NETTLE)
# A result gives each report its rule, read by the plug-in's own scanners
# (glimra_core_common) from the rule file as the rule check reads it.
target_link_libraries(glimra_host_scan PUBLIC glimra_rule_check glimra_core_common)
