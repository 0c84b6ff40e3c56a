// Copyright the Velmora authors.
// Publish latency: from a composed picture's timestamp to the moment its RTMP message has been
// handed to the socket, through the real publishing chain (conversion, x264 ABR, AAC, the
// publisher's queue and librtmp) to an nginx RTMP server started on 127.0.0.1, at 480x360@15 and
// 1280x720@30. Pictures (noise, so the encoder works as on camera input) and sound blocks are
// written into rings in real time, as the compositor and the mixer do, stamped with the tick
// count at the moment they are written. Reported per picture, median and 99th percentile:
//   encode   timestamp -> packet pushed into the publisher's queue (ring wait, conversion, x264)
//   send     pushed -> RTMP message sent (queue wait, merge, librtmp)
//   total    timestamp -> sent
// Run by hand: build/out/publish_latency_bench [seconds per size, default 10]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/frame_ring.h"
#include "base/tick_count.h"
#include "engine/output/output_chain.h"
#include "engine/output/rtmp_process_thread.h"
#include "tests/rtmp/nginx_server.h"

namespace {

struct Config {
  int width, height, rate, abr_kbps;
};

// The publisher with the moment of each push and each send noted.
class TimedPublisher : public CRtmpProcessThread {
 public:
  bool PushVideoPacket(const MediaPacket& packet, uint32_t timestamp_ms, bool key_frame) override {
    const uint32_t now = base::TickCount();
    bool queued = CRtmpProcessThread::PushVideoPacket(packet, timestamp_ms, key_frame);
    if (queued) {
      std::lock_guard<std::mutex> hold(lock_);
      pushed_[timestamp_ms] = now;
    }
    return queued;
  }
  struct Sample {
    uint32_t encode_ms, send_ms, total_ms;
  };
  std::vector<Sample> Samples() {
    std::lock_guard<std::mutex> hold(lock_);
    return samples_;
  }

 protected:
  int SendVideo(const MediaPacket& packet, uint32_t timestamp_ms, bool key_frame) override {
    int result = CRtmpProcessThread::SendVideo(packet, timestamp_ms, key_frame);
    const uint32_t now = base::TickCount();
    std::lock_guard<std::mutex> hold(lock_);
    auto pushed = pushed_.find(timestamp_ms);
    if (result == 1 && pushed != pushed_.end()) {
      samples_.push_back({pushed->second - timestamp_ms, now - pushed->second, now - timestamp_ms});
      pushed_.erase(pushed);
    }
    return result;
  }

 private:
  std::mutex lock_;  // guards pushed_, samples_
  std::unordered_map<uint32_t, uint32_t> pushed_;
  std::vector<Sample> samples_;
};

uint32_t Percentile(std::vector<uint32_t> values, double fraction) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  size_t index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

bool Run(const Config& c, int seconds, NginxServer* nginx) {
  const int picture_bytes = c.width * c.height * 3;
  CFrameRing pictures(4, picture_bytes);
  CFrameRing sound(16, 4096);
  // A few noise pictures, cycled.
  std::vector<std::vector<uint8_t>> noise(8, std::vector<uint8_t>(picture_bytes));
  std::mt19937 random(7);
  for (auto& picture : noise)
    for (uint8_t& byte : picture)
      byte = static_cast<uint8_t>(random());
  std::vector<uint8_t> block(4096, 0);

  auto owned = std::make_unique<TimedPublisher>();
  TimedPublisher* publisher = owned.get();
  publisher->SetUrls({nginx->Url("bench")});
  COutputChain chain(COutputChain::Kind::kPublishing, std::move(owned));
  OutputFormat format;
  format.video.output_width = format.video.encode_width = c.width;
  format.video.output_height = format.video.encode_height = c.height;
  format.video.frame_rate = c.rate;
  format.video.bitrate_kbps = c.abr_kbps;
  format.video.average_bitrate = true;
  if (chain.CreateEncoders(&pictures, &sound, format) != COutputChain::kOk)
    return false;
  chain.Start();

  // Pictures and sound in real time, each stamped when written.
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  const auto picture_interval = std::chrono::microseconds(1000000 / c.rate);
  const auto block_interval = std::chrono::microseconds(1024 * 1000000LL / 44100);
  auto next_picture = start;
  auto next_block = start;
  int written = 0;
  while (std::chrono::steady_clock::now() < end) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= next_picture) {
      pictures.Write(base::TickCount(), 24, noise[written++ % noise.size()].data(), picture_bytes);
      next_picture += picture_interval;
    }
    if (now >= next_block) {
      sound.Write(base::TickCount(), 0, block.data(), static_cast<int>(block.size()));
      next_block += block_interval;
    }
    std::this_thread::sleep_until(std::min(next_picture, next_block));
  }
  chain.Stop();

  std::vector<TimedPublisher::Sample> samples = publisher->Samples();
  // The first second holds the connection and the encoder's start-up.
  const size_t skip = std::min(samples.size(), static_cast<size_t>(c.rate));
  std::vector<uint32_t> encode, send, total;
  for (size_t i = skip; i < samples.size(); ++i) {
    encode.push_back(samples[i].encode_ms);
    send.push_back(samples[i].send_ms);
    total.push_back(samples[i].total_ms);
  }
  std::printf("%4dx%-4d@%-2d %5d kbit/s %6zu/%-6d %6u %6u %6u %6u %6u %6u\n", c.width, c.height,
              c.rate, c.abr_kbps, total.size(), written, Percentile(encode, 0.5),
              Percentile(encode, 0.99), Percentile(send, 0.5), Percentile(send, 0.99),
              Percentile(total, 0.5), Percentile(total, 0.99));
  std::fflush(stdout);
  return !total.empty();
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 10;
  if (!NginxServer::Available()) {
    std::fprintf(stderr, "nginx with the RTMP module is not installed\n");
    return 1;
  }
  NginxServer nginx;
  if (!nginx.Start()) {
    std::fprintf(stderr, "nginx did not start:\n%s\n", nginx.error_log().c_str());
    return 1;
  }
  std::printf("publish latency in ms per picture (median / 99th percentile), %d s per size\n",
              seconds);
  std::printf("%-13s %12s %13s %13s %13s %13s\n", "size", "bit rate", "sent/made", "encode", "send",
              "total");
  const Config configs[] = {{480, 360, 15, 880}, {1280, 720, 30, 2500}};
  for (const Config& c : configs) {
    if (!Run(c, seconds, &nginx))
      return 1;
  }
  return 0;
}
