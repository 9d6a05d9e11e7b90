#!/bin/sh
# Fails when a tracked C++ file differs from the committed .clang-format style;
# prints the files that do. Run scripts/format.sh to apply the style.
cd "$(dirname "$0")/.."
unformatted=$(git ls-files '*.cpp' '*.h' | while read -r f; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"
done)
if [ -n "$unformatted" ]; then
  echo "Not formatted with .clang-format (run scripts/format.sh):"
  echo "$unformatted"
  exit 1
fi
echo "format: every C++ file follows .clang-format"
