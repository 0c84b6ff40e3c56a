// Copyright the Velmora authors.

#include "base/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace base {

namespace {

// The installed sink and its user pointer, changed together under the lock.
struct SinkSlot {
  std::mutex lock;
  LogSink sink = nullptr;
  void* user = nullptr;
};

// Constant-initialised, with nothing to destroy: usable from the first static constructor to the
// last exit handler, and nothing left on the heap when a plug-in holding a copy is unloaded.
static_assert(std::is_trivially_destructible_v<SinkSlot>);
constinit SinkSlot g_slot;

SinkSlot& Slot() {
  return g_slot;
}

// Mirrors whether a sink is set, so LogEnabled can answer without taking the slot's mutex;
// SetLogSink stores it under that mutex.
std::atomic<bool> g_has_sink{false};

int LevelFromEnvironment() {
  const char* value = std::getenv("VELMORA_LOG");
  if (value == nullptr || *value == '\0')
    return -1;
  // A name maps to its position in this list, from error as 0 to debug as 3, and "1" stands for
  // info. An unset, empty or unknown value gives -1.
  static const char* const kNames[] = {"error", "warning", "info", "debug"};
  for (int i = 0; i < 4; ++i) {
    if (std::strcmp(value, kNames[i]) == 0)
      return i;
  }
  if (std::strcmp(value, "1") == 0)
    return kLogInfo;
  return -1;
}

int StderrLevel() {
  // Read once, on the first call, as a function-local static whose initialisation is thread-safe;
  // later changes to VELMORA_LOG are not seen.
  static const int level = LevelFromEnvironment();
  return level;
}

}  // namespace

void SetLogSink(LogSink sink, void* user) {
  SinkSlot& slot = Slot();
  std::lock_guard<std::mutex> hold(slot.lock);
  slot.sink = sink;
  slot.user = user;
  g_has_sink.store(sink != nullptr, std::memory_order_release);
}

bool LogEnabled(int level) {
  // With a sink set, every level is enabled and the sink receives all of them unfiltered.
  if (g_has_sink.load(std::memory_order_acquire))
    return true;
  return level <= StderrLevel();
}

const char* LogLevelName(int level) {
  switch (level) {
    case kLogError:
      return "error";
    case kLogWarning:
      return "warning";
    case kLogInfo:
      return "info";
    default:
      return "debug";
  }
}

void Log(int level, const char* component, const std::string& message) {
  if (component == nullptr)
    component = "";
  SinkSlot& slot = Slot();
  {
    // The sink is called with the mutex held, so SetLogSink waits for a running sink call to
    // finish, and once it returns the old sink and user are out of use. std::mutex is not
    // recursive, so a sink must not call Log or SetLogSink.
    std::lock_guard<std::mutex> hold(slot.lock);
    if (slot.sink != nullptr) {
      slot.sink(level, component, message.c_str(), slot.user);
      return;
    }
  }
  // Without a sink, only levels up to the VELMORA_LOG threshold reach stderr.
  if (level > StderrLevel())
    return;
  // One call, so that lines of several threads do not interleave.
  std::fprintf(stderr, "velmora %s %s: %s\n", LogLevelName(level), component, message.c_str());
  std::fflush(stderr);
}

std::string MaskUrlSecrets(const std::string& url) {
  static const char kMask[] = "****";
  std::string out = url;
  size_t scheme = out.find("://");
  // Without a scheme, the authority is taken to start at 0.
  size_t authority = scheme == std::string::npos ? 0 : scheme + 3;
  size_t path = out.find_first_of("/?#", authority);
  if (path == std::string::npos)
    path = out.size();
  // The last @ before the path ends the userinfo, which is replaced whole, password included.
  size_t at = out.rfind('@', path);
  if (at != std::string::npos && at >= authority) {
    out.replace(authority, at - authority, kMask);
    // Shifts path by the change in length: replacing user:pw (7 characters) with **** moves it
    // back 3.
    path = path - (at - authority) + (sizeof(kMask) - 1);
  }
  // Query values.
  size_t query = out.find('?', path);
  size_t fragment = out.find('#', path);
  if (query != std::string::npos && (fragment == std::string::npos || query < fragment)) {
    size_t end = fragment == std::string::npos ? out.size() : fragment;
    std::string masked;
    size_t pos = query + 1;
    // Rebuilds the query pair by pair. A pair without = is kept as it is, so a=1&b gives a=****&b.
    while (pos <= end) {
      size_t amp = out.find('&', pos);
      if (amp == std::string::npos || amp > end)
        amp = end;
      std::string pair = out.substr(pos, amp - pos);
      size_t eq = pair.find('=');
      if (eq != std::string::npos)
        pair = pair.substr(0, eq + 1) + kMask;
      if (!masked.empty())
        masked += '&';
      masked += pair;
      pos = amp + 1;
    }
    out = out.substr(0, query + 1) + masked + out.substr(end);
  }
  // An RTMP address names /application/stream: the stream name is the key.
  if (out.compare(0, 4, "rtmp") == 0 && scheme != std::string::npos) {
    size_t app = out.find('/', authority);
    if (app != std::string::npos) {
      size_t stream = out.find('/', app + 1);
      size_t stop = out.find_first_of("?#", app);
      if (stream != std::string::npos && (stop == std::string::npos || stream < stop) &&
          stream + 1 < (stop == std::string::npos ? out.size() : stop)) {
        out.replace(stream + 1, (stop == std::string::npos ? out.size() : stop) - stream - 1,
                    kMask);
      }
    }
  }
  return out;
}

std::string MaskUrlsInText(const std::string& text) {
  auto is_scheme_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
  };
  auto ends_url = [](char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '\'' || c == '<' || c == '>' ||
           c == '`' || c == 0x7F;
  };
  std::string out;
  size_t copied = 0;
  for (size_t mark = text.find("://"); mark != std::string::npos;
       mark = text.find("://", mark + 3)) {
    size_t start = mark;
    // Backs up over scheme characters but never into text already copied, so two URLs cannot
    // overlap.
    while (start > copied && is_scheme_char(text[start - 1]))
      --start;
    // A scheme starts with a letter.
    while (start < mark && !((text[start] >= 'a' && text[start] <= 'z') ||
                             (text[start] >= 'A' && text[start] <= 'Z')))
      ++start;
    // No letter before :// means no scheme: the text stays unchanged, and copying resumes at the
    // next match.
    if (start == mark)
      continue;
    size_t end = mark + 3;
    while (end < text.size() && !ends_url(text[end]))
      ++end;
    while (end > mark + 3 && std::strchr(".,;:!?)]", text[end - 1]) != nullptr)
      --end;
    out.append(text, copied, start - copied);
    out += MaskUrlSecrets(text.substr(start, end - start));
    copied = end;
    // Resumes after the masked span, so a :// inside the URL just masked, such as a query holding
    // another URL, is not matched again.
    mark = end > mark + 3 ? end - 3 : mark;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

}  // namespace base
