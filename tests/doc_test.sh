#!/usr/bin/env bash
# Renders the Markdown documents with a CommonMark parser (cmark) and checks
# what a web view of them would get wrong:
#   - every fenced code block closes on a line of its own, so that no block
#     runs on into the prose after it (text after a closing fence keeps the
#     block open), and no block holds a fence line with text after it;
#   - every relative link and image points at a file or folder that exists,
#     and every #anchor at a heading of the document it names.
#   doc_test.sh SOURCE_DIR     README.md, examples/README.md and doc/*.md
#   doc_test.sh FILE...        the files given (an installed README, say)
set -euo pipefail
export LC_ALL=C.UTF-8

if ! command -v cmark >/dev/null; then
  echo "cmark is not installed: the documents were not rendered (apt-get install cmark)"
  exit 77
fi

if [ $# -eq 1 ] && [ -d "$1" ]; then
  files=("$1/README.md" "$1/examples/README.md" "$1"/doc/*.md)
else
  files=("$@")
fi

failures=0
fail() { echo "$1: $2"; failures=$((failures + 1)); }

fence_alone='^[[:space:]]*(```+|~~~+)[[:space:]]*$'
fence_with_text='^[[:space:]]*(```+|~~~+)[[:space:]]*[^[:space:]`~]'

# The anchors of a document's headings, one a line, as web views make them:
# the heading's text in lower case, without punctuation but - and _, its
# blanks turned into hyphens; a repeated anchor gets -1, -2, ...
anchors() {
  cmark "$1" | grep -E '^<h[1-6]>' |
    sed -E 's/<[^>]*>//g; s/&amp;/\&/g; s/&lt;/</g; s/&gt;/>/g; s/&quot;/"/g' |
    sed -E 's/.*/\L&/; s/[^[:alnum:] _-]//g; s/ /-/g' |
    awk '{ n = seen[$0]++; print (n ? $0 "-" n : $0) }'
}

for file in "${files[@]}"; do
  [ -f "$file" ] || { fail "$file" "no such file"; continue; }
  mapfile -t lines <"$file"
  html=$(cmark --sourcepos "$file")

  # Code blocks: <pre data-sourcepos="FIRST:COL-LAST:COL">.
  while IFS=: read -r first last; do
    if [ "$last" -le "$first" ] || ! [[ ${lines[last - 1]} =~ $fence_alone ]]; then
      fail "$file" "the code block that begins at line $first does not close on a line of its own (it runs to line $last)"
      continue
    fi
    for ((n = first + 1; n < last; n++)); do
      if [[ ${lines[n - 1]} =~ $fence_with_text ]]; then
        fail "$file" "line $n: a fence with text after it does not close the code block of line $first"
      fi
    done
  done < <(grep -oE '<pre data-sourcepos="[0-9]+:[0-9]+-[0-9]+:[0-9]+"' <<<"$html" |
           sed -E 's/.*"([0-9]+):[0-9]+-([0-9]+):.*/\1:\2/')

  # Links and images that stay in the tree: no scheme, no mailto.
  dir=$(dirname "$file")
  while read -r target; do
    case $target in
      *://* | mailto:*) continue ;;
    esac
    path=${target%%#*}
    fragment=
    [[ $target == *#* ]] && fragment=${target#*#}
    target_file=$file
    if [ -n "$path" ]; then
      target_file="$dir/$path"
      [ -e "$target_file" ] || { fail "$file" "link to '$target': no such file"; continue; }
    fi
    if [ -n "$fragment" ]; then
      if [[ $target_file != *.md ]] || ! anchors "$target_file" | grep -qxF -- "$fragment"; then
        fail "$file" "link to '$target': no such heading"
      fi
    fi
  done < <(grep -oE '(href|src)="[^"]*"' <<<"$html" | sed -E 's/^[a-z]+="(.*)"$/\1/')
done

if [ "$failures" -gt 0 ]; then
  echo "$failures fault(s) in the documents"
  exit 1
fi
echo "rendered ${#files[@]} file(s): every code block closes, every link leads somewhere"
