#!/usr/bin/env bash
# The demo: installs what is needed, builds the broadcast program and its plug-ins, then goes live
# for 10 seconds from the virtual camera and microphone, with a picture in picture made from a
# media file, a subtitle, the date and karaoke lyrics; records to an FLV file and publishes at
# the same time to a private nginx RTMP server that it starts and stops itself. Prints what
# ffprobe sees of the recording and of what the server received, and writes a PNG of a composed
# frame to build/artefacts/.
#
# Environment: DEMO_SECONDS (default 10), DEMO_SKIP_INSTALL=1 to leave the packages alone.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${DEMO_SECONDS:-10}

if [[ "${DEMO_SKIP_INSTALL:-}" != 1 ]]; then
  bash scripts/install-deps.sh
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target velmora_broadcast -j"$(nproc)"

work=$root/build/demo
artefacts=$root/build/artefacts
rm -rf "$work"
mkdir -p "$work/nginx" "$artefacts"

echo "== making the picture-in-picture media file"
ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=320x240:rate=15" \
  -f lavfi -i "sine=frequency=660:sample_rate=44100" -t $((seconds + 2)) \
  -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$work/pip_media.mp4"
pip=(--pip-media "$work/pip_media.mp4")

echo "== starting nginx with its RTMP module on 127.0.0.1"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/nginx/nginx.conf" <<EOF
load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;
daemon off;
master_process off;
worker_processes 1;
error_log $work/nginx/error.log info;
pid $work/nginx/nginx.pid;
events { worker_connections 64; }
rtmp {
  server {
    listen 127.0.0.1:$port;
    application live {
      live on;
      record all;
      record_path $work/nginx;
      record_unique off;
    }
  }
}
EOF
/usr/sbin/nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
nginx_pid=$!
stop_nginx() {
  if [[ -n "${nginx_pid:-}" ]]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=
  fi
}
trap stop_nginx EXIT
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.05
done

echo "== broadcasting for $seconds s"
url="rtmp://127.0.0.1:$port/live/demo"
VELMORA_VIRTUAL_DEVICES=1 build/out/velmora_broadcast \
  --duration "$seconds" --size 640x480 --fps 15 \
  "${pip[@]}" \
  --subtitle "Velmora demo: live from the test pattern" \
  --lyrics build/out/demo_song.lrc \
  --record "$work/demo.flv" \
  --publish "$url" \
  --snapshot "$artefacts/demo_frame.png"
stop_nginx

describe() {
  ffprobe -v error -show_entries stream=codec_name,profile,width,height,r_frame_rate,sample_rate,channels \
    -show_entries format=start_time,duration,size -of default=noprint_wrappers=1 "$1"
}
echo "== the recording, $work/demo.flv"
describe "$work/demo.flv"
# The server keeps the timestamps as sent (the engine's millisecond clock), so its file starts
# late: its length is duration - start_time.
echo "== what the server received, $work/nginx/demo.flv"
describe "$work/nginx/demo.flv"
ffprobe -v error -show_entries format=start_time,duration -of csv=p=0 "$work/nginx/demo.flv" |
  awk -F, '{ printf "length=%.3f s (duration - start_time)\n", $2 - $1 }'
frames=$(ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets \
  -of csv=p=0 "$work/nginx/demo.flv")
if [[ "${frames:-0}" -gt 0 ]]; then
  echo "publish confirmed: the server recorded $frames video frames"
else
  echo "publish NOT confirmed: the server recorded no video" >&2
  exit 1
fi
echo "== a composed frame with its overlays: $artefacts/demo_frame.png"
