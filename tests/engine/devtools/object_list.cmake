# Object lists: matching by name patterns with the owner's filter, destroyed objects, and the Dear
# ImGui window driven through its widgets in a context of the test's own (no host, no renderer).
lumivale_test(debug_object_list_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/object_list_test.cpp
              LIBS engine_devtools PkgConfig::imgui)
