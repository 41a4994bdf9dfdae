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
# A line "VERSION <key> <value...>" adds a string to the version block
# (VerQueryValueA "\StringFileInfo\<lang>\<key>"); "VERSION FileVersion 1.2.0.0"
# also fills VS_FIXEDFILEINFO.
#
# TODO(foundation): the embedding itself.
function(lumivale_embed_resources target manifest)
endfunction()
