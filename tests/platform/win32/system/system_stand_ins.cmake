# Stand-ins of system modules reached by name: WMI, DirectDraw, the Desktop Window Manager, and the
# arrow cursor through GDI.
lumivale_test(platform_system_stand_ins_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/system_stand_ins_test.cpp
              LIBS platform_win32)
