#include "conversion/PlaylistRewrite.h"

#include <algorithm>
#include <memory>

namespace {

// The playlist read into lines and its new bytes written, on one hold of
// it: nobody else writes it in between.
std::unique_ptr<TFileStream> ReadAndWrite(TStrings& lines, const String& path, TEncoding* encoding,
                                          os::FileStamp& read) {
    auto stream = std::make_unique<TFileStream>(path, fmOpenReadWrite | fmShareExclusive);
    lines.LoadFromStream(*stream);
    read = stream->Stamp();
    lines.SaveToStream(*stream, encoding);
    // Done with: a big playlist's lines may stand in its own mapped bytes,
    // which would keep the replaced file alive past the thread that lets
    // go of it (and frees its blocks there).
    lines.Clear();
    return stream;
}

// Tries from the given one on, each committed alone.
void RewriteFrom(int attempt, TStrings& lines, const String& path, TEncoding* encoding) {
    for (;; ++attempt) {
        os::FileStamp read;
        const std::unique_ptr<TFileStream> stream = ReadAndWrite(lines, path, encoding, read);
        if (stream->CommitUnlessChanged(read)) return;
        if (attempt == kRewriteTries) throw EFCreateError(TFileStream::CreateErrorMessage(path, os::kFileChanged));
    }
}

[[noreturn]] void ThrowWriteError() { throw EWriteError(u"Stream write error"); }

}  // namespace

RewriteGroup::RewriteGroup() {
    const std::size_t limit = os::OpenFileLimit();
    const std::size_t room = limit > kSpareDescriptors ? (limit - kSpareDescriptors) / kDescriptorsPerFile : 0;
    mostFiles_ = std::clamp<std::size_t>(room, 1, kMostFiles);
}

void RewriteGroup::Rewrite(TStrings& lines, const String& path, TEncoding* encoding) {
    os::FileStamp read;
    std::unique_ptr<TFileStream> stream;
    try {
        stream = ReadAndWrite(lines, path, encoding, read);
    } catch (const EFileStreamError& e) {
        // What the group holds is no reason to fail this one: descriptors,
        // or the lock on a playlist listed again (which then reads what the
        // group wrote for it). Both come free once the group is in place.
        if (pending_.empty() || !(os::OutOfDescriptors(e.ErrorCode()) || os::LockedElsewhere(e.ErrorCode()))) throw;
        Commit(lines, encoding);
        stream = ReadAndWrite(lines, path, encoding, read);
    }
    bool added = false;
    if (group_.Add(stream->Replacement(), added) != 0) ThrowWriteError();
    if (!added) {
        // Rewritten in place, with its own durable steps: the group first.
        Commit(lines, encoding);
        if (stream->CommitUnlessChanged(read)) return;
        stream.reset();
        RewriteFrom(2, lines, path, encoding);
        return;
    }
    if (pending_.empty()) started_ = std::chrono::steady_clock::now();
    bytes_ += stream->Size();
    pending_.push_back({path, read});
    if (pending_.size() >= mostFiles_ || bytes_ >= kMostBytes ||
        std::chrono::steady_clock::now() - started_ >= kLongest)
        Commit(lines, encoding);
}

void RewriteGroup::Commit(TStrings& lines, TEncoding* encoding) {
    if (pending_.empty()) return;
    // Whatever happens, the group is done with: what is not placed below
    // is abandoned, its playlist untouched.
    const std::vector<Pending> pending = std::exchange(pending_, {});
    bytes_ = 0;
    try {
        if (group_.Sync() != 0) ThrowWriteError();
        for (std::size_t i = 0; i < pending.size(); ++i) {
            const os::ErrorCode code = group_.Place(i, &pending[i].read);
            if (code == os::kFileChanged) {
                // Changed since it was read: converted again as it is now, on
                // its own and durably, before the next one is placed.
                RewriteFrom(2, lines, pending[i].path, encoding);
            } else if (code != 0) {
                ThrowWriteError();
            }
        }
    } catch (...) {
        // Those placed before the failing one are durable before it shows.
        group_.Finish();
        throw;
    }
    if (group_.Finish() != 0) ThrowWriteError();
}
