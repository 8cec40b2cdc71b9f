# Sourced by the fuzz runners: builds a libFuzzer target with clang (ASan, UBSan) when it is
# missing or older than any of its sources or headers.
#   fuzz_build BINARY SOURCE_ROOT "HEADER GLOB..." SOURCE...
fuzz_build() {
  local binary=$1 src=$2 headers=$3 rebuild=0 f
  shift 3
  [ -x "$binary" ] || rebuild=1
  # shellcheck disable=SC2086  # the globs are meant to expand here
  for f in "$@" $headers; do
    [ "$f" -nt "$binary" ] && rebuild=1
  done
  if [ "$rebuild" = 1 ]; then
    echo "[fuzz] building $binary"
    clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
      -I"$src" "$@" -o "$binary"
  fi
}
