#!/usr/bin/env bash
# Installs what is missing, builds the window, zarn-ml and the sample custom algorithm (not the
# tests, benchmarks or fuzzers: ./test.sh builds those into the same build/) and starts Zarn.
set -euo pipefail
cd "$(dirname "$0")"

# Before anything is built: without a display the window cannot open.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display found (DISPLAY is not set), so the Zarn window cannot open." >&2
    echo "Start it on a virtual display instead:" >&2
    echo "  xvfb-run -a -s '-screen 0 1280x1024x24' ./run.sh" >&2
    if ! command -v xvfb-run >/dev/null; then
        echo "(xvfb-run comes with the packages xvfb and xauth: apt-get install xvfb xauth)" >&2
    fi
    exit 1
fi

scripts/deps.sh
scripts/build.sh zarn zarn-ml zarn_sample_custom
exec build/bin/zarn "$@"
