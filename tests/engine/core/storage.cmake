# The virtual file system over temporary folders and this executable's own resources.
lumivale_test(core_storage_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/storage_test.cpp
  LIBS engine_core
  MANIFEST ${CMAKE_CURRENT_LIST_DIR}/core_resources.manifest)
