# Writes a capture plug-in's linker version script and its expected export list from the contract
# header's name list, so that the names are written once (in include/velmora_plugin.h).
#
# Arguments:
#   COMPILER   the C compiler, run as a preprocessor only
#   INCLUDE    the folder holding velmora_plugin.h
#   SOURCE     contract_names.c
#   ABSENT     the one contract name the plug-in does not implement
#   EXTRA      names exported besides the contract's (the log export and extensions such as
#              VELMORA_PLUGIN_EXTENSIONS), comma-separated, may be empty
#   MAP        the version script to write: the plug-in's names global, everything else local
#   EXPORTS    the expected export list to write, one name per line (see tests/check_exports.cmake)
execute_process(COMMAND ${COMPILER} -E -P -I${INCLUDE} ${SOURCE}
                OUTPUT_VARIABLE expanded RESULT_VARIABLE rc ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "preprocessing ${SOURCE} failed:\n${errors}")
endif()
if(NOT expanded MATCHES "capture_contract_names_begin(.*)capture_contract_names_end")
  message(FATAL_ERROR "no contract name list in the preprocessed ${SOURCE}")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" names "${CMAKE_MATCH_1}")
list(LENGTH names count)
if(NOT count EQUAL 60)
  message(FATAL_ERROR "the contract lists ${count} names, not 60: ${names}")
endif()
list(FIND names "${ABSENT}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${ABSENT} is not a contract name")
endif()
list(REMOVE_ITEM names ${ABSENT})
if(EXTRA)
  string(REPLACE "," ";" extra "${EXTRA}")
  list(APPEND names ${extra})
endif()

list(JOIN names ";\n    " body)
file(WRITE ${MAP} "{\n  global:\n    ${body};\n  local: *;\n};\n")
list(JOIN names "\n" expected)
file(WRITE ${EXPORTS} "${expected}\n")
