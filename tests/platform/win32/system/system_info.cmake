# System information (version, edition, processor clock, language, country, GUIDs) and the answers
# a test sets for it.
lumivale_test(platform_system_info_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/system_info_test.cpp LIBS platform_win32)
