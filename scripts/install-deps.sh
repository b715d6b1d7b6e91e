#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Quorvel needs.
# Idempotent: packages already present are left alone. Works as root or through sudo.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake make pkg-config python3 clang libclang-rt-14-dev
  # libraries the program links
  qt6-base-dev libqt6dbus6 libgl-dev
  libdb5.3-dev libdb5.3++-dev
  libasound2-dev libasound2-plugins alsa-utils
  libpng-dev zlib1g-dev liblzma-dev
  libudev-dev libusb-1.0-0-dev
  libgsm1-dev libssl-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  db5.3-util tshark xvfb xauth dbus xz-utils
  # network namespaces with a NAT for the NAT traversal test
  iproute2 nftables
  # the Debian package and its checks
  dpkg-dev lintian appstream desktop-file-utils
  # spoken test sentences for the speech codec tests
  espeak-ng
  # the desktop tests: the accessibility bus and a screen reader's view of it
  at-spi2-core python3-pyatspi
  # echo cancellation of calls; speech for its tests
  libwebrtc-audio-processing-dev sox
  # G.723.1 calls (libavcodec, loaded when a call first uses it); the reference of the G.722
  # and G.723.1 tests
  libavcodec-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# tshark asks whether non-root users may capture; answer no without a prompt.
echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections || true
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
