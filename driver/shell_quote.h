// Names and words as they may be shown on a terminal: quoted the way a
// shell reads them back, so that no byte of a name can move the cursor,
// change colours or end the line.
#pragma once

#include <string>

// `text` as it is when it needs no quotes; otherwise in single quotes
// ('a b'), in double quotes when it holds a single quote and nothing a
// shell expands inside double quotes ("it's"), and with each run of
// control bytes, and bytes that are no valid UTF-8, as $'...' escapes
// ('a'$'\n''b', $'\033').  With `always`, quoted even when it needs no
// quotes ('--hlep'); the empty text is always ''.
std::string shell_quoted(const std::string& text, bool always = false);
