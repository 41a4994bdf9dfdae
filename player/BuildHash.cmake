# Writes the build hash text "<branch>_<short commit>" ("local_unknown" outside a git checkout) with
# its terminating zero to OUTPUT, touching the file only when the text changes.
#   cmake -DSOURCE_DIR=<checkout> -DOUTPUT=<file> -P BuildHash.cmake
set(text "local_unknown")
find_program(GIT_PROGRAM git)
if(GIT_PROGRAM)
  execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} rev-parse --abbrev-ref HEAD
                  OUTPUT_VARIABLE branch RESULT_VARIABLE branch_result OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} rev-parse --short HEAD
                  OUTPUT_VARIABLE commit RESULT_VARIABLE commit_result OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(branch_result EQUAL 0 AND commit_result EQUAL 0 AND branch AND commit)
    set(text "${branch}_${commit}")
  endif()
endif()
# CMake strings cannot hold the zero byte; printf writes it.
execute_process(COMMAND printf "%s\\0" "${text}" OUTPUT_FILE ${OUTPUT}.tmp)
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.tmp ${OUTPUT})
file(REMOVE ${OUTPUT}.tmp)
