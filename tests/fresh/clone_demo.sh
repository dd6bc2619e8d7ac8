#!/usr/bin/env bash
# A new user's first command on a fresh copy of the repository: `make demo` must set up, build and route
# (and `make demo PYTHON=python3` route on Python 3).
set -eu
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
  git clone --quiet "$src" "$work/vialto"
else
  mkdir "$work/vialto"
  (cd "$src" && tar --exclude='./build*' -cf - .) | (cd "$work/vialto" && tar -xf -)
fi
cd "$work/vialto"
make demo JOBS=2 >"$work/demo.log" 2>&1 || { tail -n 40 "$work/demo.log"; exit 1; }
for line in "Loading graph from file " "Running martins from " "relaxed_martins" "Pareto front picture: "; do
  grep -q -- "$line" "$work/demo.log" || { echo "missing in demo output: $line"; tail -n 40 "$work/demo.log"; exit 1; }
done
svg=$(sed -n 's/^Pareto front picture: //p' "$work/demo.log")
[ -s "$svg" ] || { echo "no picture at $svg"; exit 1; }
# The same demo on Python 3, from the same build.
make demo PYTHON=python3 JOBS=2 >"$work/demo3.log" 2>&1 || { tail -n 40 "$work/demo3.log"; exit 1; }
py3=$(cat build/python3-path)
grep -q -- "Pareto front picture: " "$work/demo3.log" && grep -q -- " $py3 -m vialto route " "$work/demo3.log" ||
  { echo "make demo PYTHON=python3 did not run the demo on $py3"; tail -n 40 "$work/demo3.log"; exit 1; }
echo "make demo on a fresh copy: ok (Python 2.7 and Python 3)"
