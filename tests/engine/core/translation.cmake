# Translation tables: the player's Languages.xml (RCDATA 111 here too) and small fixture documents.
lumivale_test(core_translation_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/translation_test.cpp
  LIBS engine_core
  MANIFEST ${CMAKE_CURRENT_LIST_DIR}/core_resources.manifest)
