#include "conversion/ConversionRun.h"

#include "conversion/PlaylistRewrite.h"

void ConvertPlaylists(const TStrings& fileList)
{
    TStringList lines;
    const int count = fileList.Count();
    for (int i = 0; i < count; ++i)
        RewritePlaylist(lines, fileList[i], TEncoding::ASCII());
}
