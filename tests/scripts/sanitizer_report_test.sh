#!/usr/bin/env bash
# A sanitized program that reads through a null pointer must get a report that names the source
# file and line: without a symbolizer the report shows bare addresses, useless for a real fault.
#   sanitizer_report_test.sh <planted program> <its source>
set -uo pipefail
program=$1
source=$2
line=$(grep -n 'the planted read' "$source" | cut -d: -f1)
[ -n "$line" ] || { echo "no planted read in $source"; exit 1; }
report=$("$program" 2>&1)
status=$?
if [ "$status" -eq 0 ]; then
  echo "the planted null-pointer read went unreported (is the program built with a sanitizer?)"
  exit 1
fi
if ! grep -q "$(basename "$source"):$line" <<<"$report"; then
  echo "the report does not name $(basename "$source"):$line:"
  echo "$report"
  exit 1
fi
echo "the report names $(basename "$source"):$line"
