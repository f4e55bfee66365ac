#!/usr/bin/env bash
# Runs one harness over its seed corpus for a bounded time.
#   run_fuzzer.sh HARNESS media|records FIXTURE-DIR SECONDS [EXTRA-ARGS...]
# "media" seeds are the small fixture files; "records" seeds are written by
# the harness itself (OSTREL_FUZZ_SEEDS). New inputs go to a scratch corpus
# that is removed afterwards; a crashing input is kept in the current folder
# (crash-*, leak-*, timeout-*) for reproduction: HARNESS FILE. A fixed seed
# keeps the short runs of the test command repeatable; pass -seed=0 for a
# fresh one.
set -euo pipefail
harness=$1 seeds=$2 fixtures=$3 seconds=$4
shift 4
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/seeds"
case "$seeds" in
  media)
    for f in h264_aac.mp4 h264_aac.mkv vp9_opus.webm video_only.mp4 audio_only.m4a \
             truncated.mkv no_duration.mkv silence_44k.mov back_left_51.mkv \
             unknown_audio_codec.mkv ramp_44k_25.mkv size_change.mkv tiny.mp4 tiny.mkv tiny.mov tiny.webm; do
      [ -f "$fixtures/$f" ] && cp "$fixtures/$f" "$work/seeds/"
    done ;;
  records) OSTREL_FUZZ_SEEDS="$work/seeds" "$harness" ;;
  *) echo "unknown seed kind $seeds" >&2; exit 2 ;;
esac
# Full stacks through the system libraries (Cairo, FFmpeg) that are built
# without frame pointers; the fast unwinder also gave mid-run leak reports
# inside Cairo that no run with full stacks reproduces.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0:malloc_context_size=30
export LSAN_OPTIONS="suppressions=$here/tests/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export OSTREL_AUDIO_OUTPUT=silent
"$harness" -seed=1 -max_total_time="$seconds" -timeout=60 -rss_limit_mb=3072 -max_len=131072 \
  -print_final_stats=1 "$@" "$work/corpus" "$work/seeds"
