# The binary loaders' libraries, all from Debian's packages: libelf (elfutils)
# reads ELF files, Zydis decodes x86 and x86-64, Capstone the other
# instruction sets.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GLIMRA_LIBELF REQUIRED IMPORTED_TARGET libelf)
pkg_check_modules(GLIMRA_CAPSTONE REQUIRED IMPORTED_TARGET capstone)
find_package(zydis REQUIRED)
# The sweep decodes on every core.
find_package(Threads REQUIRED)

target_link_libraries(glimra_host_kernel PUBLIC
  PkgConfig::GLIMRA_LIBELF PkgConfig::GLIMRA_CAPSTONE Zydis::Zydis Threads::Threads)
