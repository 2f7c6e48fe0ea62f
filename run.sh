#!/usr/bin/env bash
# Installs what is missing, builds Release into build/ and starts Zarn.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
scripts/build.sh

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found (DISPLAY is not set), so the Zarn window cannot open."
    echo "Start it on a virtual display instead:"
    echo "  xvfb-run -a -s '-screen 0 1280x1024x24' build/bin/zarn"
    exit 1
fi
exec build/bin/zarn "$@"
