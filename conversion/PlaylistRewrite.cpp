#include "conversion/PlaylistRewrite.h"

#include <algorithm>

namespace {

// A rewrite cut short undone, the playlist read into lines, and its new
// bytes written beside it.
std::unique_ptr<TFileStream> ReadAndWrite(TStrings& lines, const String& path, TEncoding* encoding,
                                          os::FileStamp& read) {
    UndoInterruptedRewrite(path);
    {
        // Closed before the file is taken for writing: its lock would
        // hold off the writer's own.
        TFileStream stream(path, fmOpenRead | fmShareDenyWrite);
        lines.LoadFromStream(stream);
        read = stream.Stamp();
    }
    auto stream = std::make_unique<TFileStream>(path, fmCreate);
    lines.SaveToStream(*stream, encoding);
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

}  // namespace

void UndoInterruptedRewrite(const String& path) {
    String backup;
    if (const os::ErrorCode code = os::RestoreInterrupted(path, backup))
        throw EFOpenError(code == os::kBackupMismatch ? TFileStream::BackupMismatchMessage(path, backup)
                                                      : TFileStream::OpenErrorMessage(path, code));
}

void RewritePlaylist(TStrings& lines, const String& path, TEncoding* encoding) {
    RewriteFrom(1, lines, path, encoding);
}

RewriteGroup::RewriteGroup() {
    const std::size_t limit = os::OpenFileLimit();
    const std::size_t room = limit > kSpareDescriptors ? (limit - kSpareDescriptors) / kDescriptorsPerFile : 0;
    mostFiles_ = std::clamp<std::size_t>(room, 1, kMostFiles);
}

void RewriteGroup::Rewrite(TStrings& lines, const String& path, TEncoding* encoding) {
    // A playlist listed again reads what the group wrote for it.
    os::FileStamp file;
    if (!pending_.empty() && os::IdentityOf(path, file) == 0) {
        for (const Pending& p : pending_) {
            if (p.read.device == file.device && p.read.index == file.index) {
                Commit(lines, encoding);
                break;
            }
        }
    }
    os::FileStamp read;
    std::unique_ptr<TFileStream> stream;
    try {
        stream = ReadAndWrite(lines, path, encoding, read);
    } catch (const EFileStreamError& e) {
        // Descriptors that the group holds (or others hold) are not a
        // reason to fail this one: they come free once the group is in.
        if (pending_.empty() || !os::OutOfDescriptors(e.ErrorCode())) throw;
        Commit(lines, encoding);
        stream = ReadAndWrite(lines, path, encoding, read);
    }
    if (!stream->Seal()) {
        // Rewritten in place, with its own durable steps: the group first.
        Commit(lines, encoding);
        if (stream->CommitUnlessChanged(read)) return;
        stream.reset();
        RewriteFrom(2, lines, path, encoding);
        return;
    }
    if (pending_.empty()) started_ = std::chrono::steady_clock::now();
    bytes_ += stream->Size();
    pending_.push_back({path, read, std::move(stream)});
    if (pending_.size() >= mostFiles_ || bytes_ >= kMostBytes ||
        std::chrono::steady_clock::now() - started_ >= kLongest)
        Commit(lines, encoding);
}

void RewriteGroup::Commit(TStrings& lines, TEncoding* encoding) {
    if (pending_.empty()) return;
    // Whatever happens, the group is done with: what is not placed below
    // is abandoned, its playlist untouched.
    std::vector<Pending> group = std::exchange(pending_, {});
    bytes_ = 0;
    std::vector<TFileStream*> streams;
    for (const Pending& p : group) streams.push_back(p.stream.get());
    TFileStream::SyncSealed(streams);

    std::vector<TFileStream*> placed;
    try {
        for (Pending& p : group) {
            if (p.stream->PlaceUnlessChanged(p.read)) {
                placed.push_back(p.stream.get());
                continue;
            }
            // Changed since it was read: converted again as it is now, on
            // its own and durably, before the next one is placed.
            p.stream.reset();
            RewriteFrom(2, lines, p.path, encoding);
        }
    } catch (...) {
        // Those placed before the failing one are durable before it shows.
        try {
            TFileStream::SyncPlaced(placed, closing_);
        } catch (const Exception&) {}
        throw;
    }
    TFileStream::SyncPlaced(placed, closing_);
}
