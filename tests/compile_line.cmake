# SPDX-License-Identifier: MIT
# Writes the words of the program's compile line, one a line, as the shell
# would split them: cmake -DDATABASE=compile_commands.json -DSOURCE=FILE
# -DOUTPUT=FILE -P compile_line.cmake.  JSON and shell quoting are read in
# full, so a packager's quoted flag is one word.
file(READ "${DATABASE}" database)
string(JSON entries LENGTH "${database}")
math(EXPR last "${entries} - 1")
set(found "")
foreach(index RANGE ${last})
  string(JSON file GET "${database}" ${index} file)
  string(JSON command GET "${database}" ${index} command)
  if("${file}" STREQUAL "${SOURCE}" AND command MATCHES "CMakeFiles/expsum\\.dir/")
    set(found "${command}")
  endif()
endforeach()
if(NOT found)
  message(FATAL_ERROR "compile_line: no compile line of the program for ${SOURCE} in ${DATABASE}")
endif()
separate_arguments(words UNIX_COMMAND "${found}")
list(JOIN words "\n" words)
file(WRITE "${OUTPUT}" "${words}\n")
