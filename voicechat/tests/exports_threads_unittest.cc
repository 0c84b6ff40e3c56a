// Copyright the Velmora authors.
// The stand-in fires chat, re-login and disconnection events from its own threads while client
// threads call the exports. Meant for the ThreadSanitizer build, where any unguarded access to the
// shared lists, selections, flags, login state or function cache is reported; in the plain build
// it checks that nothing is lost or deadlocks.

#include <atomic>
#include <thread>
#include <vector>

#include "include/nim_zq.h"
#include "standins/nim/nim_standin.h"
#include "voicechat/tests/voicechat_test_support.h"

namespace nim_zq {
namespace test {
namespace {

std::atomic<int> g_other_callback_reports{0};
void OtherCallback(int32_t kind, int32_t code) {
  ++g_other_callback_reports;
  RecordReport(kind, code);
}

using ExportsThreadsTest = VoiceChatTest;

TEST_F(ExportsThreadsTest, SdkThreadEventsRaceClientExportsCleanly) {
  nim_standin_set_devices(0, true, R"([{"path":"m0","name":"a"},{"path":"m1","name":"b"}])");
  nim_standin_set_devices(1, true, R"([{"path":"o0","name":"c"}])");
  nim_standin_set_devices(2, true, R"([{"path":"p0","name":"d"},{"path":"p1","name":"e"}])");
  InitSdk();
  LoginOk("racer");
  ClearReports();

  constexpr int kRounds = 150;
  std::atomic<bool> done{false};
  std::vector<std::thread> clients;
  // Each client thread keeps to a few exports, so that its accesses are ordered against the SDK
  // threads by nothing but the library's own synchronisation (an enumeration, for one, waits for
  // an SDK thread and would order everything around it).
  clients.emplace_back([&] {
    while (!done) {
      lm_get_audio_in_nums();
      lm_get_audio_out_nums();
    }
  });
  clients.emplace_back([&] {
    for (uint32_t i = 0; !done; ++i) {
      lm_set_audio_in_device(i % 3);
      lm_set_audio_out_device(i % 2);
    }
  });
  clients.emplace_back([&] {
    char path[256];
    char name[256];
    for (uint32_t i = 0; !done; ++i) {
      lm_get_audio_in_device(i % 3, path, name);
      lm_get_audio_out_device(i % 2, path, name);
    }
  });
  clients.emplace_back([&] {
    const lm_cb_record records[] = {{&RecordReport}, {&OtherCallback}};
    for (uint32_t i = 0; !done; ++i) {
      lm_set_audio_volume(static_cast<int32_t>(i % 120), i % 2 == 0);
      lm_get_audio_volume(i % 2 == 0);
      lm_set_audio_mute(i % 2 == 0);
      lm_cb_set(&records[i % 2]);
      if (i % 16 == 0) {
        lm_vchat_start("peer");
        lm_vchat_end();
        lm_logout();
      }
    }
  });

  for (int round = 0; round < kRounds; ++round) {
    const int64_t channel = 1000 + round;
    nim_standin_fire_vchat_event(2, channel, 200, R"({"uid":"peer"})");
    nim_standin_fire_vchat_event(7, channel, 200, "{}");
    nim_standin_fire_vchat_event(3, channel, 500, R"({"accept":1})");
    nim_standin_fire_vchat_event(1, channel, 408, "session");
    nim_standin_fire_vchat_event(4, channel, 200, R"({"accept":0})");
    nim_standin_fire_vchat_event(8, channel, 1, "");
    nim_standin_fire_vchat_event(11, channel, 0, "");
    if (round % 10 == 0) {
      nim_standin_fire_relogin(R"({"err_code":200,"login_step":3})");
      nim_standin_fire_disconnect("{}");
    }
  }
  Settle();
  done = true;
  for (std::thread& client : clients)
    client.join();
  Settle();

  // Event 11 always reports, whatever the state: none got lost.
  int elevens = 0;
  for (const auto& [kind, code] : ReportPairs())
    elevens += kind == 4 && code == 404;
  EXPECT_EQ(elevens, kRounds);
}

}  // namespace
}  // namespace test
}  // namespace nim_zq
