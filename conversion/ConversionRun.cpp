#include "conversion/ConversionRun.h"

#include "conversion/PlaylistRewrite.h"

void ConvertPlaylists(const TStrings& fileList) {
    TStringList lines;
    RewriteGroup group;
    const int count = fileList.Count();
    for (int i = 0; i < count; ++i) {
        try {
            group.Rewrite(lines, fileList[i], TEncoding::ASCII());
        } catch (...) {
            // The playlists before the failing one are in place, durably,
            // before its error shows; a failure there is the earlier one.
            group.Commit(lines, TEncoding::ASCII());
            throw;
        }
    }
    group.Commit(lines, TEncoding::ASCII());
}
