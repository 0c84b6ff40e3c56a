// Copyright the Velmora authors.

#include "engine/control/scratch_pull.h"

#include <new>
#include <stdexcept>

namespace velmora {

size_t FirstScratchCapacity(std::initializer_list<int64_t> factors) {
  int64_t product = 1;
  for (int64_t factor : factors) {
    if (factor <= 0 || factor > kMaxFirstScratchBytes)
      return 0;
    product *= factor;
    if (product > kMaxFirstScratchBytes)
      return 0;
  }
  return static_cast<size_t>(product);
}

bool GrowScratch(std::vector<uint8_t>* scratch, int64_t bytes) {
  if (bytes <= static_cast<int64_t>(scratch->size()))
    return true;
  try {
    // Allocate afresh rather than resize: the old contents are never needed.
    std::vector<uint8_t> grown(static_cast<size_t>(bytes));
    scratch->swap(grown);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

}  // namespace velmora
