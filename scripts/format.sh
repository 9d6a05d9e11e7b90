#!/bin/sh
# Applies the committed .clang-format style to every tracked C++ file.
cd "$(dirname "$0")/.."
git ls-files '*.cpp' '*.h' | xargs clang-format -i
