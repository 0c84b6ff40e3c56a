// Copyright the Velmora authors.

#include "engine/compose/overlay_settings.h"

std::u16string_view COverlaySettings::KeptSubtitleText(std::u16string_view text) {
  // Cutting at the first null happens before the length limit, so only the part before the null
  // counts toward the 256 units.
  const size_t end = text.find(u'\0');
  if (end != std::u16string_view::npos)
    text = text.substr(0, end);
  if (text.size() > kSubtitleUnits) {
    size_t keep = kSubtitleUnits;
    // If unit 255 (the 256th) is the first half of a surrogate pair, it is dropped too. For
    // example, a 300-unit text with a high surrogate there keeps 255 units, not 256.
    if (text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF)
      --keep;
    text = text.substr(0, keep);
  }
  return text;
}

void COverlaySettings::SetSubtitleText(std::u16string_view text) {
  text = KeptSubtitleText(text);
  // Trimming needs no lock; only the copy and the version bump are guarded.
  base::AutoLock hold(text_lock_);
  text_.assign(text);
  // Every call bumps the version, even with the same text, so readers copy again.
  ++text_version_;
}

bool COverlaySettings::CopySubtitleTextIfChanged(uint64_t* version, std::u16string* text) {
  base::AutoLock hold(text_lock_);
  // The version starts at 1 and readers start at 0, so a reader's first call always copies, even
  // an empty text.
  if (*version == text_version_)
    return false;
  *text = text_;
  *version = text_version_;
  return true;
}
