#!/usr/bin/env bash
# Benchmarks of the capture and publishing flow (called by ./dev bench with the build folder):
#
#   bench/run.sh BUILDDIR [--quick] [--sites NAME,...] [--list]
#
# Measures side by side, on the same site served by the preview stand-in: zip -r of the site
# folder, wget of every file of the site, brevin-publish package, brevin-publish fingerprint,
# a full publish to brevin-standin, a publish of the unchanged site and a patch publish after
# changing 1 % of the pages; wall time and peak memory of each. Sites: the real previews in
# ../shared/fixtures (beside the project) (when present) and generated sites of 200, 1000 and 3000 pages
# (about 50, 250 and 750 MB), written into BUILDDIR/bench/sites. --quick: the fixtures and
# the 200-page site only. Prints a table and writes BUILDDIR/bench/results.json.
# See bench/README.md.
set -euo pipefail
exec python3 "$(cd "$(dirname "$0")" && pwd)/bench.py" "$@"
