/* Copyright the Velmora authors.
 * Never compiled: plugin_names.cmake runs only the preprocessor over this file, so that the
 * contract's own name lists (VELMORA_PLUGIN_NAMES and VELMORA_PLUGIN_EXTENSIONS in
 * velmora_plugin.h) and the shared export groups (export_groups.h) come out between markers, and
 * velmora_plugin() writes each plug-in's version script and export list from them. */

#include "plugins/common/export_groups.h"
#include "velmora_plugin.h"

#define VELMORA_LISTED_NAME(name) name

velmora_contract_names_begin VELMORA_PLUGIN_NAMES(VELMORA_LISTED_NAME)
velmora_contract_names_end velmora_extension_names_begin
VELMORA_PLUGIN_EXTENSIONS(VELMORA_LISTED_NAME)
velmora_extension_names_end velmora_lifecycle_names_begin
VELMORA_LIFECYCLE_EXPORT_NAMES(VELMORA_LISTED_NAME)
velmora_lifecycle_names_end velmora_picture_names_begin
VELMORA_PICTURE_EXPORT_NAMES(VELMORA_LISTED_NAME)
velmora_picture_names_end velmora_sound_names_begin VELMORA_SOUND_EXPORT_NAMES(VELMORA_LISTED_NAME)
    velmora_sound_names_end
