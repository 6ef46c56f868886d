#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy) over our C++ files and prints its
# findings, then a count per check.
#
#   scripts/tidy.sh [-p BUILD_DIR] [-j JOBS] [BASE]   files changed since BASE
#   scripts/tidy.sh [-p BUILD_DIR] [-j JOBS] --all    every file we build
#
# BASE defaults to origin/main when there is one, else HEAD~1; uncommitted and
# new files count as changed. Only findings in the changed files are shown, so
# nobody is held to account for code they did not touch. A changed header is
# looked at through the .cpp beside it, or failing that one that includes it.
# BUILD_DIR (default build/release) must hold compile_commands.json, that is
# a configured build. JOBS (default: every core) clang-tidy runs at once.
#
# Report-only: it exits 0 whatever it finds, because the code base still has
# findings that predate it. It exits 2 only when it cannot run at all.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

build="build/release"
jobs="$(nproc)"
base=""
all=0
while [ $# -gt 0 ]; do
  case "$1" in
    --all) all=1 ;;
    -p) build="${2:?-p needs a build directory}"; shift ;;
    -j) jobs="${2:?-j needs a number}"; shift ;;
    -h|--help) sed -n '2,16p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "tidy.sh: unknown option $1" >&2; exit 2 ;;
    *) base="$1" ;;
  esac
  shift
done

if ! command -v clang-tidy >/dev/null; then
  echo "tidy.sh: clang-tidy is not installed (scripts/deps.sh installs it)" >&2
  exit 2
fi
db="$build/compile_commands.json"
if [ ! -f "$db" ]; then
  echo "tidy.sh: no $db; configure first (cmake --preset release)" >&2
  exit 2
fi

# Every translation unit of ours in the build, as paths relative to the root.
built=$(sed -n 's|^ *"file": "\(.*\)",\{0,1\}$|\1|p' "$db" | sed "s|^$root/||" | grep -v '^/' | sort -u)
is_built() { grep -qxF "$1" <<<"$built"; }

if [ $all -eq 1 ]; then
  changed=""
  units="$built"
else
  if [ -z "$base" ]; then
    if git rev-parse -q --verify origin/main >/dev/null; then base=origin/main; else base=HEAD~1; fi
  fi
  if ! git rev-parse -q --verify "$base^{commit}" >/dev/null; then
    echo "tidy.sh: no commit $base to compare with; nothing checked"
    exit 0
  fi
  changed=$( (git diff --name-only --diff-filter=d "$base" -- '*.cpp' '*.h'
              git ls-files --others --exclude-standard -- '*.cpp' '*.h') | sort -u)
  units=""
  for f in $changed; do
    [ -f "$f" ] || continue
    case "$f" in
      *.cpp) is_built "$f" && units+="$f"$'\n' ;;
      *.h)
        beside="${f%.h}.cpp"
        if is_built "$beside"; then
          units+="$beside"$'\n'
        else
          # Headers are included by their path below src/, tests/ or server/src/.
          name="${f#server/src/}"; name="${name#src/}"; name="${name#tests/}"
          for u in $built; do
            if grep -qF "#include \"$name\"" "$u"; then units+="$u"$'\n'; break; fi
          done
        fi
        ;;
    esac
  done
  units=$(sort -u <<<"$units" | sed '/^$/d')
  if [ -z "$units" ]; then
    echo "tidy.sh: no built C++ file changed since $base"
    exit 0
  fi
fi

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
echo "clang-tidy on $(wc -l <<<"$units") file(s)..."
# One output file per unit, so parallel runs do not interleave.
tr '\n' '\0' <<<"$units" | xargs -0 -P "$jobs" -I{} sh -c \
  'clang-tidy -p "$1" --quiet "$2" >"$3/$(echo "$2" | tr / _).log" 2>&1 || true' \
  sh "$build" {} "$out"

# A finding starts with "path:line:col: warning|error: ... [check]" and runs
# until the next one. Headers seen through a layer's include root are named
# by their place under src/; a finding is shown once however many units hit
# it, and in changed mode only when it lies in a changed file.
printf '%s\n' "$changed" >"$out/changed.list"
cat "$out"/*.log | awk -v root="$root/" -v all="$all" -v list="$out/changed.list" '
  BEGIN { while ((getline f < list) > 0) if (f != "") want[f] = 1 }
  function flush() {
    if (key != "" && !(key in seen) && (all == 1 || file in want)) {
      seen[key] = 1; printf "%s", block; n[check]++; total++
    }
    key = ""; block = ""
  }
  function tidy(l) {
    sub(/^[^ ]*\/include-roots\/[a-z]+\//, root "src/", l)
    sub("^" root, "", l)
    return l
  }
  /^[^ ]+:[0-9]+:[0-9]+: (warning|error): / {
    flush()
    line = tidy($0)
    file = line; sub(/:.*/, "", file)
    check = "(compiler)"
    if (match(line, /\[[^]]+\]$/)) check = substr(line, RSTART + 1, RLENGTH - 2)
    key = line; block = line "\n"; next
  }
  /^[0-9]+ (warning|error)s? generated\.$/ { next }
  /^Suppressed [0-9]+ warnings/ { next }
  /^Use -header-filter=/ { next }
  { if (key != "") block = block tidy($0) "\n" }
  END {
    flush()
    printf "\nclang-tidy: %d finding(s)\n", total
    for (c in n) printf "%6d  %s\n", n[c], c | "sort -rn"
    close("sort -rn")
  }'
exit 0
