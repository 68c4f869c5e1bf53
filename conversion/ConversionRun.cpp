#include "conversion/ConversionRun.h"

void ConvertPlaylists(const TStrings& fileList)
{
    TStringList lines;
    const int count = fileList.Count();
    for (int i = 0; i < count; ++i) {
        lines.LoadFromFile(fileList[i]);
        lines.SaveToFile(fileList[i], TEncoding::ASCII());
    }
}
