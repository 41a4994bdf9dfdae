# Registry helpers and the settings tree; the cross-piece names of the core services.
lumivale_test(core_settings_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/registry_helpers_test.cpp ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp
  LIBS engine_core)
