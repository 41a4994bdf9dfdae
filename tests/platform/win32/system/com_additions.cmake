# COM start-up and security, SAFEARRAY vectors, WMI's monitor ids and queries, OLE pictures.
lumivale_test(platform_com_additions_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/com_additions_test.cpp
  LIBS platform_win32 PkgConfig::stb)
