#!/usr/bin/env bash
# Installs what is needed, builds, and runs the demo broadcast: the virtual camera and microphone
# composed, mixed, encoded and recorded to build/out/demo.flv, then described by ffprobe.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
cd build/out
VELMORA_VIRTUAL_DEVICES=1 ./velmora_demo demo.flv "${DEMO_SECONDS:-5}"
ffprobe -v error -show_entries stream=codec_name,profile,width,height,sample_rate,channels \
  -show_entries format=duration,size -of default=noprint_wrappers=1 demo.flv
