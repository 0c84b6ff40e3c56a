// Copyright the Velmora authors.
// The exports under load from every side at once: one thread initialises and uninitialises the
// library over and over while four others log in, chat, list and select devices and set volumes,
// and the SDK stand-in fires chat events from its own threads. Run for 30 s
// (VOICECHAT_STRESS_SECONDS sets another length) in the plain build and under AddressSanitizer and
// ThreadSanitizer, which report any use of an SDK binding after its cleanup, any freed memory
// touched and any unguarded access.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "include/nim_zq.h"
#include "standins/nim/nim_standin.h"
#include "voicechat/library_log.h"
#include "voicechat/tests/voicechat_test_support.h"

namespace nim_zq {
namespace test {
namespace {

std::atomic<int> g_uninit_reports{0};
void CountingCallback(int32_t kind, int32_t /*code*/) {
  if (kind == LM_KIND_UNINIT)
    ++g_uninit_reports;
}

using ExportsStressTest = VoiceChatTest;

TEST_F(ExportsStressTest, InitAndUninitRaceLoginChatAndDeviceCalls) {
  nim_standin_set_devices(0, true, R"([{"path":"m0","name":"a"},{"path":"m1","name":"b"}])");
  nim_standin_set_devices(1, true, R"([{"path":"o0","name":"c"}])");
  nim_standin_set_devices(2, true, R"([{"path":"p0","name":"d"}])");
  const lm_cb_record record{&CountingCallback};
  lm_cb_set(&record);
  g_uninit_reports = 0;

  const char* seconds_setting = std::getenv("VOICECHAT_STRESS_SECONDS");
  const int seconds = seconds_setting != nullptr ? std::atoi(seconds_setting) : 30;
  std::atomic<bool> done{false};
  std::atomic<int> uninits{0};
  // Rounds each thread completed; every one must get through many.
  std::vector<std::atomic<int>> rounds(5);
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    while (!done) {
      lm_init();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      lm_uninit();
      ++uninits;
      nim_standin_clear_calls();  // the stand-in records every call; keep its memory flat
      ++rounds[0];
    }
  });
  threads.emplace_back([&] {
    while (!done) {
      lm_login("Stress", "token");
      lm_login("stress\r\nforged", "");
      lm_logout();
      ++rounds[1];
    }
  });
  threads.emplace_back([&] {
    for (int64_t channel = 1; !done; ++channel) {
      lm_vchat_start("peer");
      nim_standin_fire_vchat_event(2, channel, 200, "{}");  // an invitation, accepted
      nim_standin_fire_vchat_event(7, channel, 200, "{}");  // connected: devices start
      lm_vchat_end();
      nim_standin_fire_vchat_event(11, channel, 0, "{}");
      ++rounds[2];
    }
  });
  threads.emplace_back([&] {
    char path[256];
    char name[256];
    for (uint32_t i = 0; !done; ++i) {
      const int32_t inputs = lm_get_audio_in_nums();
      lm_get_audio_in_device(i % 3, path, name);
      lm_set_audio_in_device(static_cast<uint32_t>(inputs > 0 ? i % inputs : 0));
      lm_get_audio_out_nums();
      lm_get_audio_out_device(0, path, name);
      lm_set_audio_out_device(0);
      ++rounds[3];
    }
  });
  threads.emplace_back([&] {
    for (int32_t i = 0; !done; ++i) {
      lm_set_audio_volume(i % 150, (i & 1) != 0);
      lm_get_audio_volume((i & 1) != 0);
      lm_set_audio_mute((i & 2) != 0);
      lm_cb_set(&record);
      ++rounds[4];
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  done = true;
  for (std::thread& thread : threads)
    thread.join();
  lm_uninit();
  ++uninits;
  Settle();

  for (size_t i = 0; i < rounds.size(); ++i)
    EXPECT_GT(rounds[i].load(), 10) << "thread " << i;
  // Every lm_uninit reported, however it met the other calls.
  EXPECT_EQ(g_uninit_reports.load(), uninits.load());
  // Every text the SDK handed out was given back through the binding it came from.
  EXPECT_EQ(nim_standin_unreleased_texts(), 0);
  // The log stayed within its bound, and no account wrote a line of its own.
  const std::string log = ReadLog("stress");
  EXPECT_LE(log.size(), kMaxLogFileBytes);
  EXPECT_EQ(log.find("\nforged"), std::string::npos);
}

}  // namespace
}  // namespace test
}  // namespace nim_zq
