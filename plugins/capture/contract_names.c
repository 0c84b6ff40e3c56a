/* Copyright the Velmora authors.
 * Never compiled: the build runs only the preprocessor over this file, so that the contract's own
 * name list (VELMORA_PLUGIN_NAMES in velmora_plugin.h) comes out between the two markers.
 * write_version_script.cmake reads it from there and writes each capture plug-in's linker version
 * script and the list its export test checks against. */

#include "velmora_plugin.h"

#define CAPTURE_CONTRACT_NAME(name) name

capture_contract_names_begin VELMORA_PLUGIN_NAMES(CAPTURE_CONTRACT_NAME) capture_contract_names_end
