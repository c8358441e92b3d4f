# Shared by run.sh, test.sh and .ci/run: installs what is missing on Debian and
# builds with CMake and Ninja.

# ensure_packages PACKAGE...: installs the packages not yet installed.
ensure_packages() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "velmora: not a Debian system; install these yourself if the build fails: $*" >&2
    return 0
  fi
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "velmora: installing ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The windows: Qt 6 Widgets with its SVG module, Qt's own translations for
# its dialogs, and CJK fonts for the Chinese texts; zlib for the CRCs carving checks; RapidJSON's writer for the
# listings.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config gettext libcli11-dev nlohmann-json3-dev rapidjson-dev liburing-dev
  qt6-base-dev qt6-svg-dev qt6-translations-l10n fonts-noto-cjk zlib1g-dev)
# The tests' own libraries, and the tools that make the files the carving
# tests plant (python3-pil, lame, ffmpeg, exiftool, 7z, flac, heif-enc).
TEST_PACKAGES=(googletest libgtest-dev libbenchmark-dev libfuse3-dev python3-pil lame ffmpeg
  libimage-exiftool-perl p7zip-full flac libheif-examples)
# The real tools that make the demo disk and the test images; fuse3 mounts
# the faulty file system of the imaging tests; exfat-fuse writes the exFAT
# carving volume; the forensic toolkit's icat is a second witness of what the
# NTFS test volumes hold.
TOOL_PACKAGES=(util-linux fdisk gdisk dosfstools mtools ntfs-3g attr e2fsprogs exfatprogs exfat-fuse lvm2 xz-utils
  fuse3 zip sleuthkit psmisc)

# The fuzzers: clang with its libFuzzer and sanitizer runtimes.
FUZZ_PACKAGES=(clang libclang-rt-14-dev python3)

# build DIR [CMAKE OPTION...]: configures once, then builds.
build() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  fi
  ninja -C "$dir"
}

# ensure_demo_disk: prints the path of the demo disk, made anew whenever the
# scripts that make it change.
ensure_demo_disk() {
  local demo=.cache/demo/demo-disk.img
  local stamp
  stamp=$(cat scripts/make-demo-disk.sh scripts/lib/volumes.sh | sha256sum | cut -d" " -f1)
  if [ ! -f "$demo" ] || [ "$(cat "$demo.stamp" 2>/dev/null)" != "$stamp" ]; then
    echo "Building the demo disk in $demo ..." >&2
    bash scripts/make-demo-disk.sh "$demo" >&2
    echo "$stamp" >"$demo.stamp"
  fi
  echo "$demo"
}
