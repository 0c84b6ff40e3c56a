// Copyright the Velmora authors.
// No exception crosses an export: each export of every deliverable runs its body through Guarded
// (or GuardedVoid), which answers the export's failure result when something throws (in practice
// std::bad_alloc from a table insert or a string).

#ifndef BASE_EXPORT_GUARD_H_
#define BASE_EXPORT_GUARD_H_

namespace base {

// Runs |body|; an exception becomes |failure|.
template <typename R, typename F>
R Guarded(R failure, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

// Runs |body|; an exception ends it and is dropped.
template <typename F>
void GuardedVoid(F&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace base

#endif  // BASE_EXPORT_GUARD_H_
