# The verdicts of the shell tests' case tables, sourced by them: each failed case is printed
# with what it wanted and what it got, and the table ends with the count.
failures=0

# fail_case NAME WANTED STATUS OUTPUT: one case that did not end as wanted.
fail_case() {
  echo "FAILED: $1"
  echo "  wanted $2"
  echo "  got status $3 and:"
  printf '%s\n' "$4" | sed 's/^/    /'
  failures=$((failures + 1))
}

# end_cases COUNT: the table's last line; fails when any case did.
end_cases() {
  echo "$1 cases, $failures failed"
  [ "$failures" -eq 0 ]
}
