# Embedded resources, the version block and the module table; and an executable
# without a manifest, whose resource table is empty.
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated_resource.txt CONTENT "made at configure time\n")
lumivale_test(platform_resources_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/resources_test.cpp ${CMAKE_CURRENT_LIST_DIR}/modules_test.cpp
  LIBS platform_kernel
  MANIFEST ${CMAKE_CURRENT_LIST_DIR}/resources/test.manifest)
target_compile_definitions(platform_resources_test PRIVATE
  RESOURCE_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/resources"
  GENERATED_RESOURCE="${CMAKE_CURRENT_BINARY_DIR}/generated_resource.txt")

lumivale_test(platform_resources_empty_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/resources_empty_test.cpp
  LIBS platform_kernel)
