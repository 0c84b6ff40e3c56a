// Copyright the Velmora authors.
// ResultText: the words for what an export returned. Result codes are per export family (-2 is
// "out of memory" for an adder, "no new data" for a pull and "the compositor could not be
// created" for a layout export), so the text is looked up by the export's name and the code.
//
// Never null: an unknown name, a null name or a code the export does not return each get a text
// that says so. The texts are static. Any thread.

#ifndef ENGINE_CONTROL_RESULT_TEXT_H_
#define ENGINE_CONTROL_RESULT_TEXT_H_

#include <cstdint>

namespace velmora {

const char* ResultText(const char* function, int32_t code);

}  // namespace velmora

#endif  // ENGINE_CONTROL_RESULT_TEXT_H_
