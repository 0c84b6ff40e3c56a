/* Copyright the Velmora authors.
 * The names of each group of shared plug-in exports (export_trampolines.h), written once: the
 * group macros check their definitions against these, and velmora_plugin() (CMake) reads them,
 * through contract_names.c, for the version scripts. Plain C preprocessor lists. */

#ifndef PLUGINS_COMMON_EXPORT_GROUPS_H_
#define PLUGINS_COMMON_EXPORT_GROUPS_H_

/* clang-format off */
#define VELMORA_LIFECYCLE_EXPORT_NAMES(X) X(Destroy) X(Start) X(Stop) X(IsRunning)
#define VELMORA_PICTURE_EXPORT_NAMES(X)                                                         \
  X(SetVideoFormat) X(GetVideoFormat) X(GetVideoLayerType) X(SetVideoLayerType) X(GetOneImage) \
  X(GetDisplayImage)
#define VELMORA_SOUND_EXPORT_NAMES(X)                                                           \
  X(IsFinished) X(GetAudioFormat) X(SetAudioFormat) X(GetAudioBuffer) X(GetAudioVolume)         \
  X(SetAudioVolume)
/* clang-format on */

#endif /* PLUGINS_COMMON_EXPORT_GROUPS_H_ */
