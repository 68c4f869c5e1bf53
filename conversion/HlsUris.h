// HTTP Live Streaming playlists name their media and variants by URI
// references, relative ones too, which must still resolve once written as
// US-ASCII: their characters are percent-encoded rather than spelled.
#pragma once

#include "rtl/Classes.h"

// In a playlist that has "#EXT-X-" tags: each URI line (neither empty nor
// a comment or tag) and each URI="..." attribute of a tag line with its
// non-ASCII characters as the percent form of their UTF-8. A reference
// that begins with "scheme://" is left to the writer, which gives its host
// the IDNA form and percent-encodes the rest. Other playlists stay as they are.
void PercentEncodeHlsUris(TStrings& lines);
