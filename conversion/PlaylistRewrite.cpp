#include "conversion/PlaylistRewrite.h"

void RewritePlaylist(TStrings& lines, const String& path, TEncoding* encoding)
{
    for (int attempt = 1;; ++attempt) {
        os::FileStamp read;
        {
            // Closed before the file is taken for writing: its lock would
            // hold off the writer's own.
            TFileStream stream(path, fmOpenRead | fmShareDenyWrite);
            lines.LoadFromStream(stream);
            read = stream.Stamp();
        }
        TFileStream stream(path, fmCreate);
        lines.SaveToStream(stream, encoding);
        if (stream.CommitUnlessChanged(read))
            return;
        if (attempt == kRewriteTries)
            throw EFCreateError(TFileStream::CreateErrorMessage(path, os::kFileChanged));
    }
}
