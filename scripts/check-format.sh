#!/usr/bin/env bash
# Fails when a C or C++ file of the repository differs from what clang-format (the repository's
# .clang-format) makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files '*.cc' '*.h' '*.c' | xargs clang-format --dry-run -Werror
echo "format: clean"
