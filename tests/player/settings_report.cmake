# Player settings and hardware defaults, the system report, usage reporting and video memory.
lumivale_test(player_settings_report_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_report_test.cpp
  LIBS player_scene
  MANIFEST ${CMAKE_CURRENT_LIST_DIR}/settings_report.manifest)
