#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: the host loads the
# module and runs its owner-document command headless.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=build bash scripts/build.sh -DCMAKE_BUILD_TYPE=RelWithDebInfo
./build/out/bin/lumo4-host owner-document
