# Reads the export table of the built DLL (objdump -p) and checks that it
# names exactly plugin_module_deinit, plugin_module_main and
# plugin_module_ver. Run by CTest: cmake -DOBJDUMP=... -DMODULE=... -P this.
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump could not read ${MODULE}")
endif()
# The name pointer table: lines "[   N] +base[   N] name" after its heading,
# up to the first blank line.
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${MODULE} has no export name table")
endif()
string(SUBSTRING "${dump}" ${start} -1 table)
string(REGEX REPLACE "\n[ \t]*\n.*" "" table "${table}")
# Brackets would split CMake's lists in odd places: they go first.
string(REGEX REPLACE "[][]" " " table "${table}")
string(REGEX MATCHALL "[0-9][ \t]+[A-Za-z_][A-Za-z0-9_@]*" entries "${table}")
set(names)
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^[0-9]+[ \t]+" "" name "${entry}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
set(expected plugin_module_deinit plugin_module_main plugin_module_ver)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "${MODULE} exports [${names}], not [${expected}]")
endif()
message(STATUS "${MODULE} exports exactly: ${names}")
