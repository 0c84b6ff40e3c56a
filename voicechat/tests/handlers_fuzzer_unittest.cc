// Copyright the Velmora authors.
// Feeds the handlers' fuzz target a bounded, reproducible stream of malformed JSON: seeds of the
// shapes the SDK sends, mutated by byte flips, cuts, insertions of JSON punctuation, wrong types
// and deep nesting. Passing means no crash, no hang and (under the sanitizers) no memory error.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "standins/nim/nim_standin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

const char* const kSeeds[] = {
    R"({"err_code":200,"login_step":3,"relogin":false,"retrying":false,"other_clients_pres":[]})",
    R"({"err_code":302,"login_step":1})",
    R"({"accept":1})",
    R"({"accept":0,"uid":"peer"})",
    R"([{"path":"mic-0","name":"Mic"},{"path":"mic-1","name":"Other"}])",
    R"([{"path":"","name":""}])",
    R"({"session_id":"abc","uids":["a","b"]})",
    "[]",
    "{}",
    "null",
    "\"text\"",
    "12345678901234567890",
};

const char* const kTokens[] = {"{",
                               "}",
                               "[",
                               "]",
                               ",",
                               ":",
                               "\"",
                               "\\",
                               "\\u",
                               "\\ud800",
                               "null",
                               "true",
                               "-1e999",
                               "1e400",
                               "0x1",
                               "NaN",
                               "\xC3",
                               "\xFF",
                               "\"accept\":",
                               "\"path\":",
                               "\"name\":[",
                               "\"err_code\":\"200\"",
                               "\"login_step\":{}"};

std::string Mutate(std::mt19937& random, std::string text) {
  const int steps = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < steps; ++i) {
    const size_t at = text.empty() ? 0 : random() % (text.size() + 1);
    switch (random() % 6) {
      case 0:  // flip a byte
        if (!text.empty())
          text[at % text.size()] = static_cast<char>(random() % 256);
        break;
      case 1:  // cut
        text.resize(at);
        break;
      case 2:  // insert a token
        text.insert(at, kTokens[random() % (sizeof(kTokens) / sizeof(kTokens[0]))]);
        break;
      case 3:  // drop a span
        if (at < text.size())
          text.erase(at, 1 + random() % 8);
        break;
      case 4:  // repeat a span
        if (at < text.size())
          text.insert(at, text.substr(at, 1 + random() % 16));
        break;
      case 5:  // nest deeply
        text = std::string(1 + random() % 3000, '[') + text;
        break;
    }
  }
  return text;
}

TEST(HandlersFuzzTest, MalformedJsonNeverCrashes) {
  std::mt19937 random(20261212);
  constexpr int kInputs = 6000;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int fed = 0;
  for (; fed < kInputs && std::chrono::steady_clock::now() < deadline; ++fed) {
    std::string input(1, static_cast<char>(random() % 256));
    input += Mutate(random, kSeeds[random() % (sizeof(kSeeds) / sizeof(kSeeds[0]))]);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    if (fed % 256 == 0) {
      ASSERT_TRUE(nim_standin_wait_idle(10000));
    }
  }
  ASSERT_TRUE(nim_standin_wait_idle(10000));
  EXPECT_GT(fed, 0);
}

}  // namespace
