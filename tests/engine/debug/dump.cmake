# The device state dump: word tables, the files of a prepared device, textures as BMPs, where it writes
# and what it says when it cannot.
lumivale_test(debug_dump_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/dump_test.cpp LIBS engine_debug_info)
