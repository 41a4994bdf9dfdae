# The framework's Direct3D set-up and device creation: enumeration, render windows, fall-backs and the
# start-up failures that end the process.
lumivale_test(player_setup_device_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/setup_device_test.cpp
  LIBS player_shell)
target_compile_definitions(player_setup_device_test PRIVATE
  LUMIVALE_MACHINES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures/machines")
