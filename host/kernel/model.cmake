# The kernel folder's sources that are built once, not per level and width:
# the database model, its searches, how a file's first bytes tell its format,
# and the host's state. glimra-host's objects and the fuzz targets both take
# them from here.
set(GLIMRA_KERNEL_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/kernel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/database.cpp
  ${CMAKE_CURRENT_LIST_DIR}/database_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_search.cpp)
