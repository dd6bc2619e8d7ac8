#!/usr/bin/env bash
# A plain `cmake -S . -B DIR`, with no interpreter named, must find Python 2.7 and Python 3 by itself.
set -eu
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
env -u VIALTO_PYTHON -u VIALTO_PYTHON3 cmake -S "$src" -B "$work/build" >"$work/configure.log" 2>&1 ||
  { tail -n 20 "$work/configure.log"; exit 1; }
py=$(sed -n 's/^VIALTO_PYTHON:FILEPATH=//p' "$work/build/CMakeCache.txt")
py3=$(sed -n 's/^VIALTO_PYTHON3:FILEPATH=//p' "$work/build/CMakeCache.txt")
"$py" -c 'import sys; sys.exit(sys.version_info[:2] != (2, 7))' || { echo "configure chose '$py' as Python 2.7"; exit 1; }
"$py3" -c 'import sys; sys.exit(sys.version_info[0] != 3)' || { echo "configure chose '$py3' as Python 3"; exit 1; }
echo "plain configure found $py and $py3"
