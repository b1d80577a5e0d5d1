#!/usr/bin/env bash
# Builds tarvo and runs the whole test suite.
#   bash scripts/test.sh                 plain build in build/
#   bash scripts/test.sh asan            AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-plain}
jobs=$(nproc 2>/dev/null || echo 2)
case "$mode" in
  plain) dir=build; extra=() ;;
  asan)  dir=build-asan; extra=(-DTARVO_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug) ;;
  *) echo "usage: $0 [plain|asan]" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -DTARVO_WERROR=ON "${extra[@]}"
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
