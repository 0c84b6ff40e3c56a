# The plug-in export names, read once at configure time from where they are written: the
# contract's lists in include/velmora_plugin.h and the shared export groups in export_groups.h,
# both through the C preprocessor over contract_names.c. Sets (CACHE INTERNAL, for every plug-in):
#   VELMORA_CONTRACT_NAMES        the 60 names of the contract
#   VELMORA_EXTENSION_NAMES       the names a plug-in may export beyond them (SetPictureNotify)
#   VELMORA_EXPORT_GROUP_<GROUP>  the names of the shared export group LIFECYCLE, PICTURE, SOUND
# A change of those headers configures again.
set(velmora_names_source ${CMAKE_CURRENT_LIST_DIR}/contract_names.c)
execute_process(COMMAND ${CMAKE_C_COMPILER} -E -P -I${PROJECT_SOURCE_DIR}
                        -I${PROJECT_SOURCE_DIR}/include ${velmora_names_source}
                OUTPUT_VARIABLE velmora_expanded RESULT_VARIABLE velmora_rc
                ERROR_VARIABLE velmora_errors)
if(NOT velmora_rc EQUAL 0)
  message(FATAL_ERROR "preprocessing ${velmora_names_source} failed:\n${velmora_errors}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${velmora_names_source}
             ${PROJECT_SOURCE_DIR}/include/velmora_plugin.h ${CMAKE_CURRENT_LIST_DIR}/export_groups.h)

# velmora_names_between(<marker> <variable>): the names between <marker>_begin and <marker>_end.
function(velmora_names_between marker variable)
  if(NOT velmora_expanded MATCHES "${marker}_begin(.*)${marker}_end")
    message(FATAL_ERROR "no ${marker} list in the preprocessed ${velmora_names_source}")
  endif()
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" names "${CMAKE_MATCH_1}")
  set(${variable} ${names} CACHE INTERNAL "Plug-in export names (${marker})")
endfunction()

velmora_names_between(velmora_contract_names VELMORA_CONTRACT_NAMES)
velmora_names_between(velmora_extension_names VELMORA_EXTENSION_NAMES)
velmora_names_between(velmora_lifecycle_names VELMORA_EXPORT_GROUP_LIFECYCLE)
velmora_names_between(velmora_picture_names VELMORA_EXPORT_GROUP_PICTURE)
velmora_names_between(velmora_sound_names VELMORA_EXPORT_GROUP_SOUND)
list(LENGTH VELMORA_CONTRACT_NAMES velmora_count)
if(NOT velmora_count EQUAL 60)
  message(FATAL_ERROR "the contract lists ${velmora_count} names, not 60: ${VELMORA_CONTRACT_NAMES}")
endif()
