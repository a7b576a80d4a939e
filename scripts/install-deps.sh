#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent and non-interactive:
# apt-get update runs once, and only when something is missing.
set -euo pipefail

packages=(
  # build and test
  cmake ninja-build g++ ccache pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-format libclang-rt-14-dev
  # fuzzing: llvm-symbolizer makes sanitizer and libFuzzer stacks readable
  llvm
  # host framework
  libturbojpeg0-dev libpng-dev
  # node library
  libboost-dev libssl-dev libmsgpack-cxx-dev nlohmann-json3-dev
  # rendering service: models, offscreen OpenGL ES through EGL, labels, options
  libassimp-dev assimp-testmodels libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  libfreetype-dev fonts-dejavu-core libcli11-dev
  # H.264: libavcodec (with libx264 for the service's encoder) and libswscale
  libavcodec-dev libavutil-dev libswscale-dev
  # WebRTC: GStreamer's webrtcbin on libnice, RTP, H.264 payloading and decoding
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-nice gstreamer1.0-libav
  # demo: window, its overlay, and a display server for its tests
  libsdl2-dev libsdl2-ttf-dev xvfb
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
