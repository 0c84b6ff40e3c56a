// Copyright the Velmora authors.
// The IM SDK stand-in. See nim_standin.h for what it promises.

#include "standins/nim/nim_standin.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// One handler thread: runs queued tasks in order. Started on the first task, stopped (after the
// queue is drained) by Stop.
class Dispatcher {
 public:
  // Destruction goes through Stop, so queued tasks run and the thread is joined, except when Stop
  // runs on the handler thread itself.
  ~Dispatcher() { Stop(); }

  // Starts a thread when none is joinable, which covers first use and use after Stop. Clearing
  // stopping_ lets the dispatcher work again after a Stop. The thread is created while mutex_ is
  // held, so its Loop waits for the lock and finds the task already queued.
  void Post(std::function<void()> task) {
    std::lock_guard<std::mutex> hold(mutex_);
    queue_.push_back(std::move(task));
    if (!thread_.joinable()) {
      stopping_ = false;
      const uint64_t generation = ++generation_;
      thread_ = std::thread([this, generation] { Loop(generation); });
    }
    wake_.notify_all();
  }

  // Runs |task| on the handler thread and returns when it has run. On the handler thread itself
  // it runs at once.
  void RunAndWait(const std::function<void()>& task) {
    // Posting and waiting from the handler thread would wait for a task queued behind the current
    // one, which could never run. So the task runs inline instead.
    if (OnThread()) {
      task();
      return;
    }
    // The flag, mutex and condition variable live on this stack frame. The posted lambda captures
    // them and |task| by reference, which holds only because this call blocks until the lambda has
    // set done.
    std::mutex done_mutex;
    std::condition_variable done_cv;
    bool done = false;
    Post([&] {
      task();
      std::lock_guard<std::mutex> hold(done_mutex);
      done = true;
      done_cv.notify_all();
    });
    std::unique_lock<std::mutex> hold(done_mutex);
    done_cv.wait(hold, [&] { return done; });
  }

  // Idle means nothing is queued and no task is in progress, so a dispatcher whose thread never
  // started is idle at once. Returns false when |deadline| passes first.
  bool WaitIdle(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> hold(mutex_);
    return idle_.wait_until(hold, deadline, [this] { return queue_.empty() && !running_; });
  }

  // Drains the queue and ends the thread. Called on the handler thread itself it only asks the
  // thread to end after the current task.
  void Stop() {
    std::thread thread;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (!thread_.joinable())
        return;
      // Loop keeps taking tasks after stopping_ is set, and ends only when the queue is empty, so
      // every task queued before Stop still runs.
      stopping_ = true;
      wake_.notify_all();
      // A join here would wait for this very thread, so the thread is detached and left to finish.
      // A later Post sees no joinable thread and starts a replacement with a newer generation.
      if (std::this_thread::get_id() == thread_.get_id()) {
        thread_.detach();
        return;
      }
      // The thread is moved out under mutex_ but joined after the lock is released, because Loop
      // needs mutex_ to take its next task and to return.
      thread = std::move(thread_);
    }
    thread.join();
  }

  // True on a thread that runs this dispatcher's loop, including one that has been told to stop
  // and is finishing its last task while a newer thread has taken over.
  bool OnThread() const { return running_here_ == this; }

 private:
  void Loop(uint64_t generation) {
    // Marked per thread: a thread that starts late, after a newer one has taken over, must not
    // make the newer one look like a stranger to its own queue.
    running_here_ = this;
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      // The generation test wakes a detached thread that is blocked here once a newer thread
      // exists, so it leaves instead of competing for the newer thread's queue.
      wake_.wait(hold, [&] { return stopping_ || !queue_.empty() || generation_ != generation; });
      if (generation_ != generation)
        return;  // a thread that stopped itself and has been replaced since
      // With the generation current and the queue empty, only stopping_ can have ended the wait.
      // The thread wakes any WaitIdle callers and ends.
      if (queue_.empty()) {
        idle_.notify_all();
        return;
      }
      std::function<void()> task = std::move(queue_.front());
      queue_.pop_front();
      running_ = true;
      // The lock is released while the task runs, so the task can Post or fire more work. running_
      // keeps WaitIdle from reporting idle between the pop and the end of the task.
      hold.unlock();
      task();
      hold.lock();
      running_ = false;
      if (queue_.empty())
        idle_.notify_all();
    }
  }

  std::mutex mutex_;  // guards everything below
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::thread thread_;
  bool stopping_ = false;
  bool running_ = false;
  uint64_t generation_ = 0;  // counts started threads

  // The dispatcher whose loop the current thread runs, if any. It is thread-local, so each handler
  // thread answers OnThread for itself.
  static thread_local const Dispatcher* running_here_;
};

thread_local const Dispatcher* Dispatcher::running_here_ = nullptr;

// What one device-kind enumeration reports. A kind never set through nim_standin_set_devices
// reports success with the text "[]".
struct Device {
  bool success = true;
  std::string text = "[]";
};

// A registered callback, together with the user data handed back to it unchanged.
struct Handler {
  nim_json_transport_cb_func cb = nullptr;
  const void* user_data = nullptr;
};

// Shared by every exported function. results maps function names to their return values,
// failing_devices lists (kind, path) pairs that fail to start, calls keeps one text per call, and
// texts holds buffers handed out and not yet freed.
struct State {
  std::mutex mutex;  // guards everything below but the dispatchers
  std::map<std::string, bool> results;
  std::vector<std::string> login_script;
  std::map<int32_t, Device> devices;
  std::set<std::pair<int32_t, std::string>> failing_devices;
  uint8_t capture_volume = 0;
  uint8_t playback_volume = 0;
  std::string appdata_root;
  std::string local_appdata;
  Handler relogin;
  Handler disconnect;
  nim_vchat_cb_func vchat_cb = nullptr;
  const void* vchat_user_data = nullptr;
  std::vector<std::string> calls;
  std::set<void*> texts;

  // Login reports, re-login and disconnection on one thread, chat work on another.
  Dispatcher client_thread;
  Dispatcher vchat_thread;
};

State& S() {
  static State* state = new State();  // never destroyed: handler threads may outlive exit
  return *state;
}

// Uses TMPDIR only when it is an absolute path, else /tmp, and always ends with '/'. For example,
// TMPDIR=/var/tmp gives "/var/tmp/nim_standin_appdata/".
std::string DefaultRoot() {
  const char* tmp = getenv("TMPDIR");
  std::string root = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
  if (root.back() != '/')
    root += '/';
  return root + "nim_standin_appdata/";
}

// The caller holds s.mutex. Every setting and record is reset except texts, so buffers handed out
// before a reset can still be released. The login script becomes three reports with code 200 for
// steps 1, 2 and 3.
void ResetLocked(State& s) {
  s.results.clear();
  s.login_script.clear();
  s.devices.clear();
  s.failing_devices.clear();
  s.capture_volume = 0;
  s.playback_volume = 0;
  s.appdata_root = DefaultRoot();
  s.local_appdata = DefaultRoot() + "local/";
  s.relogin = Handler();
  s.disconnect = Handler();
  s.vchat_cb = nullptr;
  s.vchat_user_data = nullptr;
  s.calls.clear();
  s.login_script = {R"({"err_code":200,"login_step":1})", R"({"err_code":200,"login_step":2})",
                    R"({"err_code":200,"login_step":3})"};
}

// A global object, so State takes its reset shape during static initialisation, before any
// exported function runs.
struct Init {
  Init() {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.mutex);
    ResetLocked(s);
  }
} init_once;

// How a call record shows its arguments: a text in double quotes (null as null), a flag as
// true/false, a callback as cb or null (its address would differ from run to run).
std::string Quoted(const char* text) {
  return text == nullptr ? std::string("null") : "\"" + std::string(text) + "\"";
}
const char* BoolText(bool value) {
  return value ? "true" : "false";
}
const char* CallbackText(const void* cb) {
  return cb != nullptr ? "cb" : "null";
}

// Appends one text per exported call, in call order. nim_standin_call_at reads them back.
void Record(std::string call) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.calls.push_back(std::move(call));
}

// Returns a malloc'd copy and registers it in texts, so nim_global_free_buf accepts it and
// nim_standin_unreleased_texts counts it until it is freed. When malloc fails it returns null and
// registers nothing.
char* HandOut(const std::string& text) {
  char* copy = static_cast<char*>(malloc(text.size() + 1));
  if (copy == nullptr)
    return nullptr;
  memcpy(copy, text.c_str(), text.size() + 1);
  State& s = S();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.texts.insert(copy);
  return copy;
}

// Returns the value set through nim_standin_set_result, or true for a function never set.
bool Result(const char* function) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.mutex);
  auto it = s.results.find(function);
  return it == s.results.end() ? true : it->second;
}

// Null reads as the empty string, so a null path and "" name the same device or folder.
std::string Str(const char* text) {
  return text != nullptr ? text : "";
}

// A folder name from an account: no '/', and never "." or "..".
std::string FolderName(const std::string& account) {
  // Example: "a/b" becomes "a_b" and ".." becomes "_", while "..x" stays as it is.
  std::string name = account;
  for (char& c : name) {
    if (c == '/')
      c = '_';
  }
  if (name == "." || name == "..")
    name = "_";
  return name;
}

}  // namespace

extern "C" {

bool nim_client_init(const char* app_data_dir,
                     const char* app_install_dir,
                     const char* json_extension) {
  Record("nim_client_init(" + Quoted(app_data_dir) + ", " + Quoted(app_install_dir) + ", " +
         Quoted(json_extension) + ")");
  // Nothing is set up: the call is recorded and returns the configured result.
  return Result("nim_client_init");
}

void nim_client_cleanup(const char* json_extension) {
  Record("nim_client_cleanup(" + Quoted(json_extension) + ")");
  State& s = S();
  {
    // The handlers are cleared before the threads stop. Relogin, disconnect and chat events still
    // queued then find no callback and are skipped while the queues drain. Queued login reports
    // carry their own callback and still run.
    std::lock_guard<std::mutex> hold(s.mutex);
    s.relogin = Handler();
    s.disconnect = Handler();
    s.vchat_cb = nullptr;
    s.vchat_user_data = nullptr;
  }
  s.client_thread.Stop();
  s.vchat_thread.Stop();
}

void nim_client_login(const char* app_key,
                      const char* account,
                      const char* token,
                      const char* json_extension,
                      nim_json_transport_cb_func cb,
                      const void* user_data) {
  Record("nim_client_login(" + Quoted(app_key) + ", " + Quoted(account) + ", " + Quoted(token) +
         ", " + Quoted(json_extension) + ", " + CallbackText(reinterpret_cast<const void*>(cb)) +
         ")");
  // A null callback is recorded, but nothing is queued.
  if (cb == nullptr)
    return;
  State& s = S();
  // The script is copied under the lock and posted after the lock is released. Each report becomes
  // one task, so the callback receives them on the client thread, in script order, possibly after
  // this call has returned.
  std::vector<std::string> script;
  {
    std::lock_guard<std::mutex> hold(s.mutex);
    script = s.login_script;
  }
  for (const std::string& report : script)
    s.client_thread.Post([cb, user_data, report] { cb(report.c_str(), user_data); });
}

void nim_client_reg_auto_relogin_cb(const char* json_extension,
                                    nim_json_transport_cb_func cb,
                                    const void* user_data) {
  Record("nim_client_reg_auto_relogin_cb(" + Quoted(json_extension) + ", " +
         CallbackText(reinterpret_cast<const void*>(cb)) + ")");
  State& s = S();
  std::lock_guard<std::mutex> hold(s.mutex);
  // FireClientHandler reads the handler only when its task runs, so a replacement also applies to
  // fires already queued.
  s.relogin = Handler{cb, user_data};
}

void nim_client_reg_disconnect_cb(const char* json_extension,
                                  nim_json_transport_cb_func cb,
                                  const void* user_data) {
  Record("nim_client_reg_disconnect_cb(" + Quoted(json_extension) + ", " +
         CallbackText(reinterpret_cast<const void*>(cb)) + ")");
  State& s = S();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.disconnect = Handler{cb, user_data};
}

char* nim_tool_get_user_appdata_dir(const char* account) {
  Record("nim_tool_get_user_appdata_dir(" + Quoted(account) + ")");
  std::string root;
  {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.mutex);
    root = s.appdata_root;
  }
  // Example: root "/tmp/nim_standin_appdata/" and account "a/b" give
  // "/tmp/nim_standin_appdata/a_b/". The caller releases the result with nim_global_free_buf.
  return HandOut(root + FolderName(Str(account)) + "/");
}

char* nim_tool_get_local_appdata_dir(void) {
  Record("nim_tool_get_local_appdata_dir()");
  std::string dir;
  {
    State& s = S();
    std::lock_guard<std::mutex> hold(s.mutex);
    dir = s.local_appdata;
  }
  return HandOut(dir);
}

void nim_global_free_buf(void* data) {
  Record(std::string("nim_global_free_buf(") + (data != nullptr ? "text" : "null") + ")");
  if (data == nullptr)
    return;
  State& s = S();
  {
    std::lock_guard<std::mutex> hold(s.mutex);
    // Only buffers registered by HandOut are freed. A second release of the same buffer finds it
    // gone from texts and does nothing beyond the record.
    if (s.texts.erase(data) == 0)
      return;  // not ours: never free what the SDK did not hand out
  }
  free(data);
}

#ifndef NIM_STANDIN_PARTIAL
// Not built under NIM_STANDIN_PARTIAL. Otherwise it only records the call and returns the
// configured result.
bool nim_vchat_init(const char* json_extension) {
  Record("nim_vchat_init(" + Quoted(json_extension) + ")");
  return Result("nim_vchat_init");
}
#endif

void nim_vchat_set_cb_func(nim_vchat_cb_func cb, const void* user_data) {
  Record(std::string("nim_vchat_set_cb_func(") + CallbackText(reinterpret_cast<const void*>(cb)) +
         ")");
  State& s = S();
  std::lock_guard<std::mutex> hold(s.mutex);
  // Chat events read cb and user_data when they run, so a later call here also redirects events
  // fired but not yet delivered.
  s.vchat_cb = cb;
  s.vchat_user_data = user_data;
}

void nim_vchat_enum_device_devpath(int32_t type,
                                   const char* json_extension,
                                   nim_vchat_device_enum_cb_func cb,
                                   const void* user_data) {
  Record("nim_vchat_enum_device_devpath(" + std::to_string(type) + ", " + Quoted(json_extension) +
         ", " + CallbackText(reinterpret_cast<const void*>(cb)) + ")");
  if (cb == nullptr)
    return;
  State& s = S();
  Device device;
  {
    std::lock_guard<std::mutex> hold(s.mutex);
    auto it = s.devices.find(type);
    if (it != s.devices.end())
      device = it->second;
  }
  // The callback runs on the chat thread while this call blocks, so the enumeration is delivered
  // before the return. That wait is what lets |device| be captured by reference.
  s.vchat_thread.RunAndWait([&] { cb(device.success, type, device.text.c_str(), user_data); });
}

bool nim_vchat_start_device(int32_t type,
                            const char* device_path,
                            uint32_t fps,
                            const char* json_extension,
                            nim_vchat_start_device_cb_func cb,
                            const void* user_data) {
  Record("nim_vchat_start_device(" + std::to_string(type) + ", " + Quoted(device_path) + ", " +
         std::to_string(fps) + ", " + Quoted(json_extension) + ", " +
         CallbackText(reinterpret_cast<const void*>(cb)) + ")");
  State& s = S();
  bool opens;
  {
    std::lock_guard<std::mutex> hold(s.mutex);
    // A pair listed by nim_standin_fail_device reports opens false with code 500. Any other pair
    // reports 200. The return value is true either way, so the outcome arrives only through |cb|,
    // asynchronously on the chat thread.
    opens = s.failing_devices.count({type, Str(device_path)}) == 0;
  }
  if (cb != nullptr)
    s.vchat_thread.Post([=] { cb(type, opens, opens ? 200 : 500, "", user_data); });
  return true;
}

void nim_vchat_end_device(int32_t type, const char* json_extension) {
  Record("nim_vchat_end_device(" + std::to_string(type) + ", " + Quoted(json_extension) + ")");
}

void nim_vchat_set_audio_volumn(uint8_t volume, bool capture) {
  Record("nim_vchat_set_audio_volumn(" + std::to_string(volume) + ", " + BoolText(capture) + ")");
  State& s = S();
  std::lock_guard<std::mutex> hold(s.mutex);
  (capture ? s.capture_volume : s.playback_volume) = volume;
}

uint8_t nim_vchat_get_audio_volumn(bool capture) {
  Record(std::string("nim_vchat_get_audio_volumn(") + BoolText(capture) + ")");
  State& s = S();
  std::lock_guard<std::mutex> hold(s.mutex);
  return capture ? s.capture_volume : s.playback_volume;
}

#ifndef NIM_STANDIN_PARTIAL
void nim_vchat_set_audio_mute(bool mute) {
  Record(std::string("nim_vchat_set_audio_mute(") + BoolText(mute) + ")");
}
#endif

bool nim_vchat_start(int32_t mode,
                     const char* apns_text,
                     const char* custom_info,
                     const char* json_extension,
                     const void* /*user_data*/) {
  Record("nim_vchat_start(" + std::to_string(mode) + ", " + Quoted(apns_text) + ", " +
         Quoted(custom_info) + ", " + Quoted(json_extension) + ")");
  // Like nim_vchat_callee_ack, nim_vchat_control and nim_vchat_end, this only records the call. It
  // fires no event; tests do that with nim_standin_fire_vchat_event.
  return true;
}

bool nim_vchat_callee_ack(int64_t channel_id,
                          bool accept,
                          const char* json_extension,
                          const void* /*user_data*/) {
  Record("nim_vchat_callee_ack(" + std::to_string(channel_id) + ", " + BoolText(accept) + ", " +
         Quoted(json_extension) + ")");
  return true;
}

bool nim_vchat_control(int64_t channel_id,
                       int32_t type,
                       const char* json_extension,
                       const void* /*user_data*/) {
  Record("nim_vchat_control(" + std::to_string(channel_id) + ", " + std::to_string(type) + ", " +
         Quoted(json_extension) + ")");
  return true;
}

void nim_vchat_end(const char* json_extension) {
  Record("nim_vchat_end(" + Quoted(json_extension) + ")");
}

// ---- Control API ----

void nim_standin_reset(void) {
  // Both threads are stopped before s.mutex is taken. Their tasks lock s.mutex, so joining while
  // holding it could deadlock. Tasks queued before the reset still run against the old settings.
  State& s = S();
  s.client_thread.Stop();
  s.vchat_thread.Stop();
  std::lock_guard<std::mutex> hold(s.mutex);
  ResetLocked(s);
}

void nim_standin_set_result(const char* function, bool result) {
  if (function == nullptr)
    return;
  State& s = S();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.results[function] = result;
}

void nim_standin_clear_login_script(void) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.login_script.clear();
}

// Example: step 2 with code 200 appends
// {"err_code":200,"login_step":2,"relogin":false,"retrying":false,"other_clients_pres":[]}.
void nim_standin_add_login_step(int32_t step, int32_t code) {
  nim_standin_add_login_report(("{\"err_code\":" + std::to_string(code) +
                                ",\"login_step\":" + std::to_string(step) +
                                ",\"relogin\":false,\"retrying\":false,\"other_clients_pres\":[]}")
                                   .c_str());
}

void nim_standin_add_login_report(const char* text) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.mutex);
  // Appends to the current script. Start with nim_standin_clear_login_script to replace the three
  // default reports instead of adding to them.
  s.login_script.push_back(Str(text));
}

void nim_standin_set_devices(int32_t kind, bool success, const char* text) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.mutex);
  // Replaces the previous answer for |kind|, and applies to the next nim_vchat_enum_device_devpath
  // for it.
  s.devices[kind] = Device{success, Str(text)};
}

void nim_standin_fail_device(int32_t kind, const char* path) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.mutex);
  // A pair stays failing until nim_standin_reset, because no call removes it.
  s.failing_devices.insert({kind, Str(path)});
}

void nim_standin_set_volume(bool capture, uint8_t volume) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.mutex);
  (capture ? s.capture_volume : s.playback_volume) = volume;
}

void nim_standin_set_appdata_root(const char* folder) {
  std::string root = Str(folder);
  // An empty folder becomes "/", whereas nim_standin_set_local_appdata_dir keeps an empty folder
  // empty.
  if (root.empty() || root.back() != '/')
    root += '/';
  State& s = S();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.appdata_root = root;
}

void nim_standin_set_local_appdata_dir(const char* folder) {
  std::string dir = Str(folder);
  if (!dir.empty() && dir.back() != '/')
    dir += '/';
  State& s = S();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.local_appdata = dir;
}

void nim_standin_fire_vchat_event(int32_t type,
                                  int64_t channel_id,
                                  int32_t code,
                                  const char* json) {
  State& s = S();
  std::string text = Str(json);
  // The text is copied into the task because the caller's buffer need not outlive this call. The
  // callback is looked up when the task runs, and an event with no callback set by then is
  // dropped.
  s.vchat_thread.Post([&s, type, channel_id, code, text] {
    nim_vchat_cb_func cb;
    const void* user_data;
    {
      std::lock_guard<std::mutex> hold(s.mutex);
      cb = s.vchat_cb;
      user_data = s.vchat_user_data;
    }
    if (cb != nullptr)
      cb(type, channel_id, code, text.c_str(), user_data);
  });
}

namespace {
// |which| selects the relogin or the disconnect member. As with chat events, the handler is read
// when the task runs, and a fire with no handler registered by then is dropped.
void FireClientHandler(Handler State::*which, const char* json) {
  State& s = S();
  std::string text = Str(json);
  s.client_thread.Post([&s, which, text] {
    Handler handler;
    {
      std::lock_guard<std::mutex> hold(s.mutex);
      handler = s.*which;
    }
    if (handler.cb != nullptr)
      handler.cb(text.c_str(), handler.user_data);
  });
}
}  // namespace

void nim_standin_fire_relogin(const char* json) {
  FireClientHandler(&State::relogin, json);
}

void nim_standin_fire_disconnect(const char* json) {
  FireClientHandler(&State::disconnect, json);
}

bool nim_standin_wait_idle(int32_t timeout_ms) {
  State& s = S();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // A handler on one thread may queue work on the other: settle until both stay idle.
  for (int round = 0; round < 3; ++round) {
    // Both waits share one deadline, so |timeout_ms| bounds the whole call. It returns false when
    // either queue is still busy at the deadline.
    if (!s.client_thread.WaitIdle(deadline) || !s.vchat_thread.WaitIdle(deadline))
      return false;
  }
  return true;
}

int32_t nim_standin_call_count(void) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.mutex);
  return static_cast<int32_t>(s.calls.size());
}

// Returns the full length, or -1 for an index out of range. The copy is cut to capacity - 1 and
// terminated: a 30-character call with capacity 10 gives 9 characters and returns 30. With a null
// buffer, or a capacity of 0 or less, only the length is returned.
int32_t nim_standin_call_at(int32_t index, char* buffer, int32_t capacity) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.mutex);
  if (index < 0 || static_cast<size_t>(index) >= s.calls.size())
    return -1;
  const std::string& call = s.calls[static_cast<size_t>(index)];
  if (buffer != nullptr && capacity > 0) {
    const size_t n = std::min(call.size(), static_cast<size_t>(capacity) - 1);
    memcpy(buffer, call.data(), n);
    buffer[n] = '\0';
  }
  return static_cast<int32_t>(call.size());
}

void nim_standin_clear_calls(void) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.calls.clear();
}

int32_t nim_standin_unreleased_texts(void) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.mutex);
  // Counts buffers handed out and not yet released through nim_global_free_buf. Resets do not
  // clear it.
  return static_cast<int32_t>(s.texts.size());
}

bool nim_standin_on_sdk_thread(void) {
  State& s = S();
  // True inside any callback delivered by either dispatcher, including a detached thread that is
  // finishing its last task.
  return s.client_thread.OnThread() || s.vchat_thread.OnThread();
}

}  // extern "C"
