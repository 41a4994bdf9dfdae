# Shared build helpers.
#
#   lumivale_library(<name> [DIR <dir>] [LIBS <libs...>])
#       Static library from every *.cpp / *.c / *.S directly in DIR (default: the
#       current source folder). New files are picked up without editing CMake.
#   lumivale_test(<name> SOURCES <files...> [LIBS <libs...>] [MANIFEST <file>])
#       GoogleTest executable run under CTest, one CTest entry per test case.
#       Every test process gets a fresh $LUMIVALE_HOME (see tests/support).
#   lumivale_test_code(<target>)
#       The compile options of test code, for a test executable made without lumivale_test().
#   lumivale_add_subdirectories()
#       add_subdirectory() for every child folder holding a CMakeLists.txt.
#   lumivale_regex_source(<files...>)
#       Marks sources that use std::regex (see below), for the targets of the current folder.
#   lumivale_tree_targets(<dir> <out>)
#       Every target declared in <dir> and the folders below it.
#   lumivale_unity_exclusions()
#       After every folder is read: the sources that must not share a unity batch compile alone.

function(lumivale_library name)
  cmake_parse_arguments(L "" "DIR" "LIBS" ${ARGN})
  if(NOT L_DIR)
    set(L_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${L_DIR}/*.cpp ${L_DIR}/*.c ${L_DIR}/*.S)
  if(NOT srcs)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// empty until this library gets its first source\n")
    endif()
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(L_LIBS)
    target_link_libraries(${name} PUBLIC ${L_LIBS})
  endif()
endfunction()

find_package(GTest REQUIRED)
include(GoogleTest)

# Test code is compiled without optimisation: it runs once per test case, and the optimiser took
# about half of a test file's compile time (the code under test keeps its libraries' flags).
function(lumivale_test_code target)
  target_compile_options(${target} PRIVATE -O0)
endfunction()

function(lumivale_test name)
  cmake_parse_arguments(T "" "MANIFEST" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} lumivale_testmain GTest::gtest GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  lumivale_test_code(${name})
  if(T_MANIFEST)
    lumivale_embed_resources(${name} ${T_MANIFEST})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()

function(lumivale_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# g++ 12 warns -Wmaybe-uninitialized inside libstdc++'s <bits/std_function.h> when it inlines
# std::regex's automaton (a false positive in a system header, not mendable in our code); the
# warning is silenced for the named files alone. Source properties belong to one folder, so a
# folder that builds such a file again (a sanitizer twin) calls this too.
function(lumivale_regex_source)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -Wno-maybe-uninitialized)
endfunction()

function(lumivale_tree_targets dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    lumivale_tree_targets(${child} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# X11's and GTK's headers declare Window, Cursor, Display, Font and the like at global scope, which
# meet the Win32 names and other files' helpers once sources share a unity batch: a source that
# includes them (directly or through the layer's X11 headers) compiles alone, in every target.
function(lumivale_unity_exclusions)
  lumivale_tree_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(unity ${target} UNITY_BUILD)
    if(NOT unity)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source ${sources})
      if(NOT source MATCHES "\\.(cpp|cc|c)$")
        continue()
      endif()
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
      get_property(known GLOBAL PROPERTY LUMIVALE_ALONE_${path} SET)
      if(NOT known)
        set(alone OFF)
        if(EXISTS ${path})
          file(STRINGS ${path} hits REGEX "#include [<\"](X11/|gtk/|gdk/|GL/glx|EGL/|.*x11_(event_loop|client|stand_in_manager)\\.h)")
          if(hits)
            set(alone ON)
          endif()
        endif()
        set_property(GLOBAL PROPERTY LUMIVALE_ALONE_${path} ${alone})
      endif()
      get_property(alone GLOBAL PROPERTY LUMIVALE_ALONE_${path})
      if(alone)
        set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()
