# The core services under the names and call forms the other subsystems use.
lumivale_test(core_cross_names_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cross_names_test.cpp
  LIBS engine_core
  MANIFEST ${CMAKE_CURRENT_LIST_DIR}/core_resources.manifest)
