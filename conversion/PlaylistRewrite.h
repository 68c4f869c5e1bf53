// One playlist read into the line list and written back over itself as
// US-ASCII, safe against another program that changes it in between.
#pragma once

#include "rtl/Classes.h"

// How often a file that keeps changing under the conversion is read again
// before the run gives up on it.
constexpr int kRewriteTries = 3;

// Reads the file at path into lines and writes them back with encoding. If
// another program changed the file after it was read, it is read and
// converted again as it is now; after kRewriteTries changed tries in a row,
// EFCreateError and the other program's bytes stay. Every other failure
// leaves as the exception of its cause.
void RewritePlaylist(TStrings& lines, const String& path, TEncoding* encoding);
