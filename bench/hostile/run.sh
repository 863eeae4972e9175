#!/usr/bin/env bash
# Renders every hostile class (make_hostile.py) with ofd-render under a 4 GiB address-space cap
# and a 60 s timeout, and prints per file: exit status, seconds, peak MiB, stderr lines and
# the first stderr line. Usage: bench/hostile/run.sh path/to/ofd-render [dpi]
set -u
render=$1
dpi=${2:-150}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/make_hostile.py" "$work/in" >/dev/null
printf '%-34s %5s %7s %8s %5s  %s\n' class exit seconds peakMiB lines message
for file in "$work"/in/*.ofd; do
    name=$(basename "$file" .ofd)
    start=$(date +%s.%N)
    ( ulimit -v $((4 << 20)); exec /usr/bin/time -f '%M' -o "$work/mem" timeout 60 \
        "$render" --dpi "$dpi" "$file" "$work/out.png" 2>"$work/err" )
    status=$?
    end=$(date +%s.%N)
    mem=$(tail -1 "$work/mem" 2>/dev/null)
    printf '%-34s %5s %7.2f %8s %5s  %s\n' "$name" "$status" "$(echo "$end - $start" | bc)" \
        "$(( ${mem:-0} / 1024 ))" "$(wc -l <"$work/err")" "$(head -c 150 "$work/err" | head -1)"
done
