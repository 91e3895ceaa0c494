#!/bin/sh
# Runs one test process with a temporary folder of its own, so tests that
# CTest runs side by side never share files.
dir=$(mktemp -d "${TMPDIR:-/tmp}/velmora-test.XXXXXX") || exit 1
TEST_TMPDIR="$dir/"
export TEST_TMPDIR
"$@"
rc=$?
rm -rf "$dir"
exit $rc
