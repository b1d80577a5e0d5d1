#!/usr/bin/env bash
# Builds tarvo and runs the whole test suite.
#   bash scripts/test.sh                 plain build in build/
#   bash scripts/test.sh asan            AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/
# An existing build folder is reused: it is configured again only when it has
# no CMakeCache.txt or when its cache holds another value of one of the
# options below (say a build/ made with -DTARVO_TESTS=OFF), and then built
# incrementally. JOBS sets the parallel jobs (default: the processor count).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-plain}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
case "$mode" in
  plain) dir=build; options=(-DTARVO_TESTS=ON -DTARVO_WERROR=ON) ;;
  asan)  dir=build-asan; options=(-DTARVO_TESTS=ON -DTARVO_WERROR=ON
                                  -DTARVO_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug) ;;
  *) echo "usage: $0 [plain|asan]" >&2; exit 2 ;;
esac

# True when every -DKEY=VALUE of the options is already in the cache of $dir.
# Cost: one scan of CMakeCache.txt per option.
cache_matches() {
  local cache=$dir/CMakeCache.txt option key value
  [ -f "$cache" ] || return 1
  for option in "${options[@]}"; do
    option=${option#-D}
    key=${option%%=*}
    value=${option#*=}
    grep -qxF -e "$key:BOOL=$value" -e "$key:STRING=$value" -e "$key:UNINITIALIZED=$value" \
      "$cache" || return 1
  done
}

if ! cache_matches; then
  cmake -S . -B "$dir" "${options[@]}"
fi
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
