# Sourced by the benchmark scripts that compare "name value" lines of ours
# (in $ours) and of a peer (in $peer); run.sh runs bench/*.sh only, not this.
#   get NAME      the value named NAME in either output
#   ratio A B     A's value over B's to two places, "n/a" when either is missing
get() { printf '%s\n%s\n' "$ours" "$peer" | awk -v k="$1" '$1 == k { print $2 }'; }
ratio() { awk -v a="$(get "$1")" -v b="$(get "$2")" 'BEGIN { if (a > 0 && b > 0) printf "%.2f", a / b; else printf "n/a" }'; }
