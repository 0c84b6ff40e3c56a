// Copyright the Velmora authors.
// The compile-time check of the capture plug-ins' exports against the source plug-in contract.
//
// CAPTURE_ASSERT_EXPORT_SIGNATURES(), placed after a plug-in's last export, static_asserts for
// every name of VELMORA_PLUGIN_NAMES that the function of that name has exactly the type of the
// contract's typedef (name##Fn in velmora_plugin.h). The contract leaves the signatures of the 14
// names the engine binds but never calls to the plug-ins (their typedef is VelmoraUnusedFn); the
// capture plug-ins' own signatures for them are given below, and the check uses those instead.
// A plug-in declares the one name it does not implement with CAPTURE_NOT_EXPORTED, so that the
// check over all 60 names still compiles.

#ifndef PLUGINS_CAPTURE_EXPORT_SIGNATURES_H_
#define PLUGINS_CAPTURE_EXPORT_SIGNATURES_H_

#include <type_traits>

#include "velmora_plugin.h"

namespace capture::export_signature {

// Gives |name|, whose signature the contract leaves open, the capture plug-ins' signature. Only
// such names may be given one here: a name the contract fixes is checked against the contract.
#define CAPTURE_OWN_SIGNATURE(name, ...)                                                      \
  static_assert(std::is_same_v<::name##Fn, VelmoraUnusedFn>,                                  \
                #name " has a signature in the contract: check the export against that one"); \
  using name##Fn = __VA_ARGS__;

// Frees a block the plug-in handed out, when |flag| is nonzero (the capture plug-ins hand none).
CAPTURE_OWN_SIGNATURE(DeleteMemory, void (*)(int32_t flag, void* block))
// The fade pair and the mix pair the plug-in keeps for the engine.
CAPTURE_OWN_SIGNATURE(SetVideoFadeParam, void (*)(void* inst, int32_t value1, int32_t value2))
CAPTURE_OWN_SIGNATURE(GetVideoFadeParam, void (*)(void* inst, int32_t* value1, int32_t* value2))
CAPTURE_OWN_SIGNATURE(SetVideoMixParam, void (*)(void* inst, int32_t mode, float value))
CAPTURE_OWN_SIGNATURE(GetVideoMixParam, void (*)(void* inst, int32_t* mode, float* value))
CAPTURE_OWN_SIGNATURE(SetAudioFadeParam, void (*)(void* inst, int32_t value1, int32_t value2))
CAPTURE_OWN_SIGNATURE(GetAudioFadeParam, void (*)(void* inst, int32_t* value1, int32_t* value2))
CAPTURE_OWN_SIGNATURE(SetVideoMirrorReverse, void (*)(void* inst, bool mirror))
// Subtitle and audio track lists; |out| holds VELMORA_DEVICE_TEXT_CAPACITY units.
CAPTURE_OWN_SIGNATURE(GetSubtitleNum, int32_t (*)(void* inst))
CAPTURE_OWN_SIGNATURE(GetSubtitleName, void (*)(void* inst, int32_t index, char16_t* out))
CAPTURE_OWN_SIGNATURE(SetSubtitle, void (*)(void* inst, int32_t index))
CAPTURE_OWN_SIGNATURE(GetAudioTrackNum, int32_t (*)(void* inst))
CAPTURE_OWN_SIGNATURE(GetAudioTrackName, void (*)(void* inst, int32_t index, char16_t* out))
CAPTURE_OWN_SIGNATURE(SetAudioTrack, void (*)(void* inst, int32_t index))

#undef CAPTURE_OWN_SIGNATURE

}  // namespace capture::export_signature

// Inside namespace capture::export_signature, an unqualified name##Fn finds the plug-ins' own
// signature where one is given above and the contract's typedef otherwise.
#define CAPTURE_ASSERT_EXPORT_SIGNATURE(name)                \
  static_assert(std::is_same_v<decltype(&::name), name##Fn>, \
                #name ": the export's type differs from the contract's");

#define CAPTURE_ASSERT_EXPORT_SIGNATURES()              \
  namespace capture::export_signature {                 \
  VELMORA_PLUGIN_NAMES(CAPTURE_ASSERT_EXPORT_SIGNATURE) \
  }

// Declares the contract name |name| that the plug-in does not implement, with the contract's
// type and never defined: the library does not export it (its version script leaves it out and
// the export test checks the library), and a definition added later would have to match.
#define CAPTURE_NOT_EXPORTED(name) extern "C" std::remove_pointer_t<name##Fn> name;

#endif  // PLUGINS_CAPTURE_EXPORT_SIGNATURES_H_
