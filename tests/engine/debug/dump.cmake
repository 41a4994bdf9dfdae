# The device state dump: word tables, the files of a prepared device, textures as BMPs, where it writes
# what it says when it cannot, and the dump of a mesh asked for render information.
lumivale_test(debug_dump_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/dump_test.cpp
              LIBS engine_debug engine_scene lumivale_scenefixture)
