# Object information: registry, selection and its mark, the cycling pick, visibility, information text,
# vertex format text, and what the display does when registered objects die.
lumivale_test(debug_object_info_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/object_info_test.cpp
              LIBS engine_devtools lumivale_scenefixture)
