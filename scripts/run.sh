#!/usr/bin/env bash
# Starts the softphone from a build's bin directory.
set -euo pipefail
bin="$1"
exec "$bin/quorvel" "${@:2}"
