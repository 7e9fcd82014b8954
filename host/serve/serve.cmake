# The interactive host (--serve): the page compiled in, served over HTTP by
# cpp-httplib (Debian's libcpp-httplib-dev). Where the library is not at
# hand (the Windows and 32-bit hosts) --serve is refused with one line
# instead.
set(serve_dir ${CMAKE_CURRENT_LIST_DIR})
find_package(PkgConfig)
# The native Linux host only (with its other modes): the cross-built hosts
# have no httplib of their architecture.
if(NOT WIN32 AND GLIMRA_HOST_MODES AND PKG_CONFIG_FOUND)
  pkg_check_modules(GLIMRA_HTTPLIB IMPORTED_TARGET cpp-httplib)
endif()
if(GLIMRA_HTTPLIB_FOUND)
  set(page_sources ${serve_dir}/page/index.html ${serve_dir}/page/page.css ${serve_dir}/page/page.js)
  set(page_assets ${CMAKE_CURRENT_BINARY_DIR}/serve/page_assets.cpp)
  add_custom_command(OUTPUT ${page_assets}
    COMMAND ${CMAKE_COMMAND} -DPAGE_DIR=${serve_dir}/page -DOUTPUT=${page_assets} -P ${serve_dir}/embed_page.cmake
    DEPENDS ${page_sources} ${serve_dir}/embed_page.cmake
    COMMENT "Compiling the interactive host's page into the program")
  file(GLOB serve_sources CONFIGURE_DEPENDS ${serve_dir}/*.cpp)
  list(REMOVE_ITEM serve_sources ${serve_dir}/serve_unavailable.cpp)
  add_library(glimra_host_serve OBJECT ${serve_sources} ${page_assets})
  find_package(Threads REQUIRED)
  target_link_libraries(glimra_host_serve PUBLIC PkgConfig::GLIMRA_HTTPLIB Threads::Threads)
  set(GLIMRA_SERVE ON CACHE INTERNAL "glimra-host serves pages")
else()
  add_library(glimra_host_serve OBJECT ${serve_dir}/serve_unavailable.cpp)
  set(GLIMRA_SERVE OFF CACHE INTERNAL "glimra-host serves pages")
endif()
if(WIN32)
  glimra_windows_host_settings(glimra_host_serve)
endif()
target_link_libraries(glimra-host PRIVATE glimra_host_serve)
