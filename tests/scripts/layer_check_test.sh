#!/usr/bin/env bash
# scripts/check-layers.py on small trees: a tree whose includes point downwards passes; an include of
# a higher layer, a header the layer never includes and a folder missing from the table each fail
# with the file, the line and the include named.
#
#   layer_check_test.sh REPOSITORY
set -euo pipefail
check="$1/scripts/check-layers.py"

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-layer-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "layer check test: $*" >&2; exit 1; }

tree="$work/tree"
mkdir -p "$tree/docs" "$tree/app/low" "$tree/app/high/sub"
cat >"$tree/docs/ARCHITECTURE.md" <<'DOC'
# Layers

<!-- layer table -->
| Level | Folders | Target | Never includes |
|---|---|---|---|
| 1 | `app/low` | `low` | `client/` |
| 2 | `app/high` | `high` | |
| 3 | `app` | `root` | |
DOC
printf '#include "app/low/a.h"\n#include <QString>\n' >"$tree/app/low/a.cpp"
printf '#pragma once\n' >"$tree/app/low/a.h"
printf '#include "app/low/a.h"\n#include "app/high/b.h"\n' >"$tree/app/high/sub/b.cpp"
printf '#pragma once\n' >"$tree/app/high/b.h"
printf '#include "app/high/b.h"\n' >"$tree/app/main.cpp"

run() { set +e; output=$(python3 "$check" "$tree" 2>&1); status=$?; set -e; }

run
[[ $status == 0 ]] || fail "a clean tree failed ($status): $output"

# A low file including a header of a higher layer.
printf '#include "app/low/a.h"\n  #  include "app/high/b.h"\n' >"$tree/app/low/a.cpp"
run
[[ $status == 1 ]] || fail "an upward include passed ($status): $output"
grep -qF 'app/low/a.cpp:2: #  include "app/high/b.h"' <<<"$output" || fail "the upward include is not named: $output"
[[ $(grep -c '^app/' <<<"$output") == 1 ]] || fail "more than the one violation: $output"
printf '#include "app/low/a.h"\n' >"$tree/app/low/a.cpp"

# A header the layer never includes, even from a library.
printf '#pragma once\n#include "client/session.h"\n' >"$tree/app/low/a.h"
run
[[ $status == 1 ]] || fail "a forbidden header passed ($status): $output"
grep -qF 'app/low/a.h:2: #include "client/session.h"' <<<"$output" || fail "the forbidden header is not named: $output"
printf '#pragma once\n' >"$tree/app/low/a.h"

# A folder the table does not place.
mkdir -p "$tree/app/stray"
printf '#include "app/low/a.h"\n' >"$tree/app/stray/c.cpp"
run
[[ $status == 1 ]] || fail "an unplaced folder passed ($status): $output"
grep -qF 'app/stray/c.cpp:1: its folder is not in the layer table' <<<"$output" || fail "the unplaced folder is not named: $output"
rm -r "$tree/app/stray"

# No table at all is an error of its own kind.
printf '# Layers\n' >"$tree/docs/ARCHITECTURE.md"
run
[[ $status == 2 ]] || fail "a missing table gave $status: $output"
echo "layer check test: passed"
