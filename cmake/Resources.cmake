# Embedded resources (the stand-in for a Windows .rc file).
#
#   lumivale_embed_resources(<target> <manifest>)
#
# A manifest is a text file, one resource a line, '#' starts a comment:
#
#   <id-or-name>  <type>  <file>
#
#   id-or-name  a decimal number (an integer id, as MAKEINTRESOURCE) or a name
#   type        RCDATA (RT_RCDATA) or a named type such as CONTROLFILE
#   file        relative to the manifest's folder, or absolute; ${VAR} references
#               to CMake variables are expanded (for generated files in the build tree)
#
# A line "INCLUDE <manifest>" takes the lines of another manifest (its path, and the file paths
# in it, relative to that manifest's folder).
# A line "VERSION <key> <value...>" adds a string to the version block
# (VerQueryValueA "\StringFileInfo\<lang>\<key>"); "VERSION FileVersion 1.2.0.0"
# also fills VS_FIXEDFILEINFO.
# A line "STRING <id> <text...>" adds string <id> (0..65535, ASCII text) to the string table:
# RT_STRING (6) bundles as Windows stores them, bundle (id / 16) + 1 holding sixteen strings,
# each a 16-bit length and that many UTF-16 units; LoadStringA reads them.
#
# Details: a comment is a line whose first non-blank character is '#', or the rest of
# a resource line from a '#' that follows a blank (a VERSION value keeps its '#').
# The file may hold blanks (it is the rest of the line). Names and named types are
# stored in upper case, as the resource compiler stores them; ids and numeric types
# are 1..65535. A file in the build tree may be missing at configure time (made by
# a generator target, which the caller adds as a dependency of <target>).
#
# The manifest becomes one generated assembly file: every file is placed in the
# executable's read-only data with .incbin and described by a table, the symbol
# lumivale_resource_directory (platform/win32/kernel/resource_table.h). An executable without
# a manifest has no such symbol and an empty resource table.

# Escapes a text for an assembler string literal.
function(_lumivale_asm_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# Sets <out_id> (number or "") and <out_name> (upper-case text or "") for a token.
function(_lumivale_resource_key token what manifest out_id out_name)
  if(token MATCHES "^[0-9]+$")
    math(EXPR id "${token}")
    if(id LESS 1 OR id GREATER 65535)
      message(SEND_ERROR "${manifest}: ${what} ${token} is outside 1..65535")
    endif()
    set(${out_id} ${id} PARENT_SCOPE)
    set(${out_name} "" PARENT_SCOPE)
  else()
    string(TOUPPER "${token}" upper)
    set(${out_id} "" PARENT_SCOPE)
    set(${out_name} "${upper}" PARENT_SCOPE)
  endif()
endfunction()

# The non-blank, non-comment lines of a manifest as "<dir><LUMIVALE_SEP><where><LUMIVALE_SEP><line>",
# with every "INCLUDE <manifest>" line (path relative to the including manifest) replaced by the
# included manifest's lines, whose file paths stay relative to their own folder.
function(_lumivale_manifest_entries manifest depth out)
  if(depth GREATER 8)
    message(SEND_ERROR "${manifest}: INCLUDE nested too deep")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  get_filename_component(dir "${manifest}" DIRECTORY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${manifest}")
  # Read line by line; ';' would split a CMake list, so it travels as a placeholder.
  file(READ "${manifest}" text)
  string(REPLACE ";" "<LUMIVALE_SEMICOLON>" text "${text}")
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(result "")
  set(line_number 0)
  foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    if(line MATCHES "^INCLUDE[ \t]+(.+)$")
      string(STRIP "${CMAKE_MATCH_1}" included)
      get_filename_component(included "${included}" ABSOLUTE BASE_DIR "${dir}")
      if(NOT EXISTS "${included}")
        message(SEND_ERROR "${manifest}:${line_number}: included manifest ${included} does not exist")
        continue()
      endif()
      math(EXPR next "${depth} + 1")
      _lumivale_manifest_entries("${included}" ${next} sub)
      list(APPEND result ${sub})
      continue()
    endif()
    list(APPEND result "${dir}<LUMIVALE_SEP>${manifest}:${line_number}<LUMIVALE_SEP>${line}")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(lumivale_embed_resources target manifest)
  get_filename_component(manifest "${manifest}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(manifest_dir "${manifest}" DIRECTORY)
  get_property(previous TARGET ${target} PROPERTY LUMIVALE_RESOURCE_MANIFEST)
  if(previous)
    message(FATAL_ERROR "${target} already embeds ${previous}: one manifest per executable")
  endif()
  set_property(TARGET ${target} PROPERTY LUMIVALE_RESOURCE_MANIFEST "${manifest}")
  if(NOT EXISTS "${manifest}")
    message(SEND_ERROR "resource manifest ${manifest} of ${target} does not exist")
    return()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${manifest}")

  _lumivale_manifest_entries("${manifest}" 0 lines)

  set(data "")
  set(table "")
  set(strings "")
  set(version_table "")
  set(depends "")
  set(keys "")
  set(count 0)
  set(version_count 0)
  set(string_bundles "")
  foreach(entry IN LISTS lines)
    # Each entry: the folder its manifest is in, the place for messages, the line.
    string(REPLACE "<LUMIVALE_SEP>" ";" parts "${entry}")
    list(GET parts 0 manifest_dir)
    list(GET parts 1 where)
    list(GET parts 2 line)
    string(REPLACE "<LUMIVALE_SEMICOLON>" ";" line "${line}")

    if(line MATCHES "^VERSION[ \t]+([^ \t]+)[ \t]*(.*)$")
      set(key "${CMAKE_MATCH_1}")
      set(value "${CMAKE_MATCH_2}")
      _lumivale_asm_string(key_literal "${key}")
      _lumivale_asm_string(value_literal "${value}")
      string(APPEND strings ".Lversion_key_${version_count}:\n  .asciz ${key_literal}\n")
      string(APPEND strings ".Lversion_value_${version_count}:\n  .asciz ${value_literal}\n")
      string(APPEND version_table "  .quad .Lversion_key_${version_count}, .Lversion_value_${version_count}\n")
      math(EXPR version_count "${version_count} + 1")
      continue()
    endif()

    if(line MATCHES "^STRING[ \t]+([^ \t]+)[ \t]+(.*)$")
      set(string_id "${CMAKE_MATCH_1}")
      set(string_text "${CMAKE_MATCH_2}")
      if(NOT string_id MATCHES "^[0-9]+$" OR string_id GREATER 65535)
        message(SEND_ERROR "${where}: string id ${string_id} is not in 0..65535")
        continue()
      endif()
      if(NOT string_text MATCHES "^[ -~]*$")
        message(SEND_ERROR "${where}: string ${string_id} holds a character outside printable ASCII")
        continue()
      endif()
      math(EXPR bundle "${string_id} / 16 + 1")
      math(EXPR slot "${string_id} % 16")
      if(DEFINED string_${bundle}_${slot})
        message(SEND_ERROR "${where}: string ${string_id} is listed twice")
        continue()
      endif()
      set(string_${bundle}_${slot} "${string_text}")
      list(APPEND string_bundles ${bundle})
      continue()
    endif()

    string(REGEX REPLACE "[ \t]#.*$" "" line "${line}")
    if(NOT line MATCHES "^([^ \t]+)[ \t]+([^ \t]+)[ \t]+(.+)$")
      message(SEND_ERROR "${where}: expected \"<id-or-name> <type> <file>\", got \"${line}\"")
      continue()
    endif()
    set(name_token "${CMAKE_MATCH_1}")
    set(type_token "${CMAKE_MATCH_2}")
    set(file "${CMAKE_MATCH_3}")
    string(STRIP "${file}" file)
    string(CONFIGURE "${file}" file)
    get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${manifest_dir}")
    if(NOT EXISTS "${file}")
      string(FIND "${file}" "${CMAKE_BINARY_DIR}/" in_build)
      if(NOT in_build EQUAL 0)
        message(SEND_ERROR "${where}: resource file ${file} does not exist")
        continue()
      endif()
    elseif(IS_DIRECTORY "${file}")
      message(SEND_ERROR "${where}: ${file} is a folder")
      continue()
    endif()

    _lumivale_resource_key("${name_token}" "id" "${where}" name_id name_text)
    if(type_token STREQUAL "RCDATA")
      set(type_id 10)
      set(type_text "")
    else()
      _lumivale_resource_key("${type_token}" "type" "${where}" type_id type_text)
    endif()
    set(key "${type_id}${type_text}/${name_id}${name_text}")
    if(key IN_LIST keys)
      message(SEND_ERROR "${where}: resource ${name_token} of type ${type_token} is listed twice")
      continue()
    endif()
    list(APPEND keys "${key}")

    set(i ${count})
    math(EXPR count "${count} + 1")
    list(APPEND depends "${file}")
    _lumivale_asm_string(file_literal "${file}")
    # Each blob is followed by a zero byte that is not part of its size.
    string(APPEND data ".balign 16\n.Lresource_data_${i}:\n  .incbin ${file_literal}\n.Lresource_end_${i}:\n  .byte 0\n")

    set(type_name_ref 0)
    if(NOT type_text STREQUAL "")
      _lumivale_asm_string(literal "${type_text}")
      string(APPEND strings ".Lresource_type_${i}:\n  .asciz ${literal}\n")
      set(type_name_ref .Lresource_type_${i})
      set(type_id 0)
    endif()
    set(name_ref 0)
    if(NOT name_text STREQUAL "")
      _lumivale_asm_string(literal "${name_text}")
      string(APPEND strings ".Lresource_name_${i}:\n  .asciz ${literal}\n")
      set(name_ref .Lresource_name_${i})
      set(name_id 0)
    endif()
    string(APPEND table "  .quad ${type_id}, ${type_name_ref}, ${name_id}, ${name_ref}, "
                        ".Lresource_data_${i}, .Lresource_end_${i} - .Lresource_data_${i}\n")
  endforeach()

  # String bundles: type 6, id = bundle number.
  if(string_bundles)
    list(REMOVE_DUPLICATES string_bundles)
  endif()
  foreach(bundle IN LISTS string_bundles)
    set(i ${count})
    math(EXPR count "${count} + 1")
    string(APPEND data ".balign 16\n.Lresource_data_${i}:\n")
    foreach(slot RANGE 15)
      set(text "")
      if(DEFINED string_${bundle}_${slot})
        set(text "${string_${bundle}_${slot}}")
      endif()
      string(LENGTH "${text}" length)
      string(APPEND data "  .short ${length}\n")
      if(length GREATER 0)
        string(HEX "${text}" hex)
        string(REGEX REPLACE "(..)" "0x\\1," units "${hex}")
        string(REGEX REPLACE ",$" "" units "${units}")
        string(APPEND data "  .short ${units}\n")
      endif()
    endforeach()
    string(APPEND data ".Lresource_end_${i}:\n  .byte 0\n")
    string(APPEND table "  .quad 6, 0, ${bundle}, 0, .Lresource_data_${i}, .Lresource_end_${i} - .Lresource_data_${i}\n")
  endforeach()

  set(asm "/* Generated from ${manifest} by lumivale_embed_resources(); do not edit. */\n")
  string(APPEND asm "  .section .rodata.lumivale_resources,\"a\",@progbits\n${data}${strings}")
  string(APPEND asm "  .section .data.rel.ro.lumivale_resources,\"aw\",@progbits\n  .balign 8\n")
  string(APPEND asm ".Lresource_table:\n${table}.Lversion_table:\n${version_table}")
  string(APPEND asm "  .globl lumivale_resource_directory\n  .type lumivale_resource_directory, @object\n")
  string(APPEND asm "  .size lumivale_resource_directory, 32\nlumivale_resource_directory:\n")
  string(APPEND asm "  .quad ${count}, .Lresource_table, ${version_count}, .Lversion_table\n")
  string(APPEND asm "  .section .note.GNU-stack,\"\",@progbits\n")

  # Rewritten only when it changes, so a new configure rebuilds nothing needlessly.
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.s")
  file(WRITE "${out}.tmp" "${asm}")
  configure_file("${out}.tmp" "${out}" COPYONLY)
  set_source_files_properties("${out}" PROPERTIES LANGUAGE ASM OBJECT_DEPENDS "${depends}")
  target_sources(${target} PRIVATE "${out}")
endfunction()
