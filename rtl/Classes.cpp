#include "rtl/Classes.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "text/CodePages.h"
#include "text/Codecs.h"
#include "text/LineSplitter.h"

namespace {

struct Utf8Text {
    os::LargeBlock<std::uint8_t> bytes;
    std::size_t length = 0;
};

Utf8Text ToUtf8(std::u16string_view text) {
    Utf8Text utf8;
    utf8.bytes = os::AllocateLarge<std::uint8_t>(std::max<std::size_t>(1, codepages::Utf8ByteCount(text)));
    utf8.length = codepages::EncodeUtf8(text, utf8.bytes.get());
    return utf8;
}

// Bytes read at once may stand for a file that another program cut short
// under them (see os::MapForReading): they are then no longer what it held.
void CheckRead(const std::uint8_t* bytes) {
    if (os::MappingCut(bytes)) throw EReadError(u"Stream read error");
}

// Bytes gathered for a stream and written a block at a time.
class Output {
public:
    explicit Output(TStream& stream) : stream_(stream) {}

    // Room for count bytes after the gathered ones, which go out first once
    // they would pass a block. The block grows only as far as it is needed:
    // a small file is written from a small one, which the heap gives again
    // without fresh pages.
    std::uint8_t* Room(std::size_t count) {
        if (capacity_ - used_ < count) {
            if (used_ + count > TStringList::kWriteBlock) Flush();
            if (capacity_ - used_ < count)
                Grow(std::max(used_ + count,
                              std::min(std::max<std::size_t>(capacity_ * 2, 4096), TStringList::kWriteBlock)));
        }
        return block_.get() + used_;
    }
    // The room was filled up to end.
    void Filled(const std::uint8_t* end) { used_ = static_cast<std::size_t>(end - block_.get()); }

    void Put(const std::uint8_t* bytes, std::size_t count) {
        if (count >= TStringList::kHeldRun) {
            Flush();
            stream_.WriteBuffer(bytes, count);
        } else if (count != 0) {
            std::uint8_t* at = Room(count);
            std::memcpy(at, bytes, count);
            Filled(at + count);
        }
    }

    void Flush() {
        if (used_ != 0) stream_.WriteBuffer(block_.get(), used_);
        used_ = 0;
    }

private:
    void Grow(std::size_t capacity) {
        auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
        if (used_ != 0) std::memcpy(bigger.get(), block_.get(), used_);
        block_ = std::move(bigger);
        capacity_ = capacity;
    }

    TStream& stream_;
    std::unique_ptr<std::uint8_t[]> block_;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
};

// A piece's bytes, encoded on a thread of its own and written later by the
// caller's: runs of held lines stay where they are, the rest is gathered.
// The block is used again for the next piece, so it is touched fresh once.
class PieceOutput {
public:
    std::uint8_t* Room(std::size_t count) {
        if (capacity_ - used_ < count) Grow(std::max(used_ + count, capacity_ + capacity_ / 2));
        return block_.get() + used_;
    }
    void Filled(const std::uint8_t* end) { used_ = static_cast<std::size_t>(end - block_.get()); }

    void Put(const std::uint8_t* bytes, std::size_t count) {
        if (count >= TStringList::kHeldRun) {
            EndGathered();
            segments_.push_back({bytes, 0, count});
        } else if (count != 0) {
            std::uint8_t* at = Room(count);
            std::memcpy(at, bytes, count);
            Filled(at + count);
        }
    }

    void WriteTo(TStream& stream) {
        EndGathered();
        for (const Segment& segment : segments_)
            stream.WriteBuffer(segment.held != nullptr ? segment.held : block_.get() + segment.offset, segment.size);
    }

    // For a piece that is expected to give about this many bytes: a block
    // sized so once, where doubling would leave it up to twice too big.
    void Reset(std::size_t expected) {
        segments_.clear();
        used_ = gathered_ = 0;
        if (capacity_ < expected) Grow(expected);
    }

private:
    // Held bytes, or gathered ones from offset on.
    struct Segment {
        const std::uint8_t* held;
        std::size_t offset;
        std::size_t size;
    };

    void Grow(std::size_t capacity) {
        auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
        if (used_ != 0) std::memcpy(bigger.get(), block_.get(), used_);
        block_ = std::move(bigger);
        capacity_ = capacity;
    }

    void EndGathered() {
        if (used_ != gathered_) segments_.push_back({nullptr, gathered_, used_ - gathered_});
        gathered_ = used_;
    }

    std::unique_ptr<std::uint8_t[]> block_;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
    std::size_t gathered_ = 0;  // what is used up to here has its segment
    std::vector<Segment> segments_;
};

// How many threads a big list's pieces are shared out to; 1 or less: none.
unsigned Workers() { return std::min(std::thread::hardware_concurrency(), 8u); }

// job(piece) for every piece, on this thread and up to workers - 1 more;
// fewer where the system gives no more. The job must not throw.
template <class Job>
void ForEachPiece(std::size_t pieces, unsigned workers, Job job) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t piece; (piece = next++) < pieces;) job(piece);
    };
    std::vector<std::jthread> threads;
    try {
        for (std::size_t k = 1; k < std::min<std::size_t>(workers, pieces); ++k) threads.emplace_back(work);
    } catch (const std::system_error&) {}
    work();
}

// Where the codec has no way of its own between the bytes and UTF-8, the
// text goes through code units, by the encoding's own decoder and encoder.
std::size_t DecodeToUtf8(const TEncoding& encoding, const codepages::Codec& codec, const std::uint8_t* bytes,
                         std::size_t count, std::uint8_t* utf8) {
    if (codec.decodeToUtf8 != nullptr) return codec.decodeToUtf8(bytes, count, utf8);
    const String chars = encoding.GetString(bytes, count);
    return codepages::EncodeUtf8(chars, utf8);
}

String FromUtf8(const std::uint8_t* utf8, std::size_t count) {
    String chars(count, u'\0');
    chars.resize(codepages::DecodeWtf8(utf8, count, chars.data()));
    return chars;
}

std::size_t ByteCountFromUtf8(const TEncoding& encoding, const codepages::Codec& codec, const std::uint8_t* utf8,
                              std::size_t count) {
    if (codec.byteCountFromUtf8 != nullptr) return codec.byteCountFromUtf8(utf8, count);
    return encoding.ByteCount(FromUtf8(utf8, count));
}

std::size_t EncodeFromUtf8(const TEncoding& encoding, const codepages::Codec& codec, const std::uint8_t* utf8,
                           std::size_t count, std::uint8_t* bytes) {
    if (codec.encodeFromUtf8 != nullptr) return codec.encodeFromUtf8(utf8, count, bytes);
    return encoding.Encode(FromUtf8(utf8, count), bytes);
}

// A line held as UTF-8, in the encoding (or as it is held, asHeld), then the break.
template <class Out>
void PutLine(Out& out, const TEncoding& encoding, const codepages::Codec& codec, const std::uint8_t* utf8,
             std::size_t size, bool asHeld, const TBytes& lineBreak) {
    std::uint8_t* at;
    if (asHeld) {
        at = out.Room(size + lineBreak.size());
        at = std::copy(utf8, utf8 + size, at);
    } else {
        // A very long line is counted rather than given room for its worst
        // case, from a copy: bytes mapped from a file may change between
        // the count and the write.
        std::size_t most = codec.maxByteCount(size);
        std::unique_ptr<std::uint8_t[]> copy;
        if (most > TStringList::kWriteBlock) {
            copy = std::make_unique_for_overwrite<std::uint8_t[]>(size);
            utf8 = std::copy(utf8, utf8 + size, copy.get()) - size;
            most = ByteCountFromUtf8(encoding, codec, utf8, size);
        }
        at = out.Room(most + codepages::kFromUtf8Scratch + lineBreak.size());
        at += EncodeFromUtf8(encoding, codec, utf8, size, at);
    }
    out.Filled(std::copy(lineBreak.begin(), lineBreak.end(), at));
}

}  // namespace

void TStrings::BeginUpdate() {
    if (updateCount_++ == 0) SetUpdateState(true);
}

void TStrings::EndUpdate() {
    if (--updateCount_ == 0) SetUpdateState(false);
}

void TStrings::Assign(const TStrings& source) {
    if (&source == this) return;
    BeginUpdate();
    try {
        Clear();
        for (int i = 0; i < source.Count(); ++i) Add(source.Get(i));
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TStrings::Put(int index, std::u16string_view line) {
    if (index < 0 || index >= Count())
        throw EStringListError(u"List index out of bounds (" + StringFromUtf8(std::to_string(index)) + u")");
    std::vector<String> lines;
    for (int i = 0; i < Count(); ++i) lines.push_back(i == index ? String(line) : Get(i));
    BeginUpdate();
    try {
        Clear();
        for (const String& each : lines) Add(each);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

String TStrings::GetText() const {
    String text;
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        text += Get(i);
        text += LineBreak;
    }
    return text;
}

void TStrings::SetText(String text) {
    BeginUpdate();
    struct EndOnExit {
        TStrings* self;
        ~EndOnExit() { self->EndUpdate(); }
    } endOnExit{this};
    Clear();
    Utf8Text utf8 = ToUtf8(text);
    String line;
    codepages::SplitLines(utf8.bytes.get(), utf8.length, [&](std::size_t start, std::size_t length, bool) {
        line.resize(length);
        line.resize(codepages::DecodeWtf8(utf8.bytes.get() + start, length, line.data()));
        Add(line);
    });
}

void TStrings::LoadFromFile(const String& fileName) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TStrings::LoadFromStream(TStream& stream) {
    std::size_t count = 0;
    const os::LargeBlock<std::uint8_t> bytes = stream.ReadRest(count);
    TEncoding* encoding = nullptr;
    const std::size_t skip = TEncoding::GetBufferEncoding(bytes.get(), count, encoding);
    String text = encoding->GetString(bytes.get() + skip, count - skip);
    CheckRead(bytes.get());
    SetText(std::move(text));
}

void TStrings::SaveToFile(const String& fileName, TEncoding* encoding) {
    // The new content goes beside the file or into memory, never over the
    // file, until it is complete; a failure before Commit leaves the file's
    // bytes as they were.
    TFileStream stream(fileName, fmCreate);
    SaveToStream(stream, encoding);
    stream.Commit();
}

void TStrings::SaveToStream(TStream& stream, TEncoding* encoding) const {
    if (encoding == nullptr) encoding = TEncoding::Default();
    const TBytes preamble = encoding->GetPreamble();
    const TBytes lineBreak = encoding->GetBytes(LineBreak);
    Output out(stream);
    out.Put(preamble.data(), preamble.size());
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        const TBytes line = encoding->GetBytes(Get(i));
        out.Put(line.data(), line.size());
        out.Put(lineBreak.data(), lineBreak.size());
    }
    out.Flush();
}

const TStringList::Span& TStringList::At(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= lines_.size())
        throw EStringListError(u"List index out of bounds (" + StringFromUtf8(std::to_string(index)) + u")");
    return lines_[static_cast<std::size_t>(index)];
}

String TStringList::Get(int index) const {
    const Span& span = At(index);
    String line(LengthOf(span), u'\0');
    line.resize(codepages::DecodeWtf8(pool_.get() + span.offset, LengthOf(span), line.data()));
    return line;
}

void TStringList::Clear() {
    pool_.reset();
    poolSize_ = poolCapacity_ = asRead_ = 0;
    lines_.clear();
}

TStringList::Span TStringList::Store(std::u16string_view line) {
    const std::size_t length = codepages::Utf8ByteCount(line);
    if (length > poolCapacity_ - poolSize_) {
        const std::size_t capacity = std::max(poolSize_ + length, poolCapacity_ * 2 + 64);
        auto grown = os::AllocateLarge<std::uint8_t>(capacity);
        if (poolSize_ != 0) std::memcpy(grown.get(), pool_.get(), poolSize_);
        pool_ = std::move(grown);
        poolCapacity_ = capacity;
        asRead_ = 0;
    }
    codepages::EncodeUtf8(line, pool_.get() + poolSize_);
    // One byte a unit means every unit was below 0x80.
    const Span span = SpanOf(poolSize_, length, length == line.size());
    poolSize_ += length;
    return span;
}

int TStringList::Add(std::u16string_view line) {
    lines_.push_back(Store(line));
    return static_cast<int>(lines_.size() - 1);
}

void TStringList::Put(int index, std::u16string_view line) {
    At(index);
    // The old bytes stay where they are, in no line.
    lines_[static_cast<std::size_t>(index)] = Store(line);
}

void TStringList::SetText(String text) {
    Utf8Text utf8 = ToUtf8(text);
    Adopt(utf8.bytes, 0, utf8.length, nullptr);
}

void TStringList::LoadFromStream(TStream& stream) {
    std::size_t count = 0;
    os::LargeBlock<std::uint8_t> bytes = stream.ReadRest(count);
    TEncoding* encoding = nullptr;
    const std::size_t skip = TEncoding::GetBufferEncoding(bytes.get(), count, encoding);
    // Well-formed UTF-8 is already what the list holds.
    if (!encoding->codec_.keepsUtf8 || !Adopt(bytes, skip, count, &encoding->codec_))
        Decode(*encoding, bytes.get() + skip, count - skip);
}

void TStringList::Decode(const TEncoding& encoding, const std::uint8_t* bytes, std::size_t count) {
    static_assert(kDecodePiece >= 8, "a piece holds a whole character");
    const codepages::Codec& codec = encoding.codec_;
    // Sized for the worst case; what is never written costs address space,
    // not memory.
    auto utf8 = os::AllocateLarge<std::uint8_t>(std::max<std::size_t>(1, codec.maxUtf8Count(count)));
    std::size_t length = 0;
    Spans lines;
    lines.reserve(count / 16 + 16);
    codepages::LineSplitter splitter;
    for (std::size_t done = 0; done < count;) {
        const std::size_t piece = std::min(count - done, kDecodePiece);
        const std::size_t ready = done + piece == count ? piece : codec.completeLength(codec, bytes + done, piece);
        length += DecodeToUtf8(encoding, codec, bytes + done, ready, utf8.get() + length);
        os::ReleaseMapped(bytes + done, ready);
        splitter.Feed(utf8.get(), length, AddTo(lines));
        done += ready;
    }
    splitter.Finish(length, AddTo(lines));
    CheckRead(bytes);
    Hold(std::move(utf8), length, std::move(lines), 0);
}

bool TStringList::Adopt(os::LargeBlock<std::uint8_t>& block, std::size_t start, std::size_t length,
                        const codepages::Codec* check) {
    if (length - start >= kPiecesAtLeast && Workers() > 1) {
        const Adopted adopted = AdoptInPieces(block, start, length, check, Workers());
        if (adopted != Adopted::kNotInPieces) return adopted == Adopted::kAdopted;
    }
    // The breaks between the lines are simply not covered by any span. Most
    // lines are longer than 16 bytes; the room reserved beyond what is used
    // costs address space, not memory.
    Spans lines;
    lines.reserve((length - start) / 16 + 16);
    codepages::LineSplitter splitter(start);
    std::uint8_t* text = block.get();
    const auto wellFormed = [&](std::size_t from, std::size_t to) {
        return check == nullptr || codepages::Utf8WellFormedPrefix(text + from, to - from) == to - from;
    };
    // A piece at a time while it is in the cache: checked, split, and let
    // go of where the bytes are a file's, up to a piece with a NUL. The
    // splitter drops NULs where they stand, which changes the bytes: the
    // rest is checked first, then split at once, and is the list's own.
    std::size_t asRead = start;
    while (asRead < length) {
        std::size_t end = std::min(length, asRead + kDecodePiece);
        if (check != nullptr && end != length)
            end = asRead + check->completeLength(*check, text + asRead, end - asRead);
        if (!wellFormed(asRead, end)) return false;
        if (std::memchr(text + asRead, 0, end - asRead) != nullptr) {
            if (!wellFormed(end, length)) return false;
            splitter.Feed(text, length, AddTo(lines));
            break;
        }
        splitter.Feed(text, end, AddTo(lines));
        os::ReleaseMapped(text + asRead, end - asRead);
        asRead = end;
    }
    splitter.Finish(length, AddTo(lines));
    CheckRead(text);
    Hold(std::move(block), length, std::move(lines), asRead);
    return true;
}

TStringList::Adopted TStringList::AdoptInPieces(os::LargeBlock<std::uint8_t>& block, std::size_t start,
                                                std::size_t length, const codepages::Codec* check, unsigned workers) {
    std::uint8_t* text = block.get();
    // Each piece ends after an LF, where a line always ends and a character
    // too: the pieces split as the whole would.
    std::vector<std::size_t> bounds{start};
    for (std::size_t at = start; at < length;) {
        const std::size_t from = std::min(length, at + kDecodePiece);
        const void* lf = std::memchr(text + from, '\n', length - from);
        at = lf != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - text) + 1 : length;
        bounds.push_back(at);
    }
    const std::size_t pieces = bounds.size() - 1;
    if (pieces < 2) return Adopted::kNotInPieces;

    // First checked and counted, so that each piece then writes its own
    // part of the line table.
    struct Piece {
        std::size_t first = 0;  // its first line's index, once counted
        std::size_t lines = 0;
        bool wellFormed = true;
        bool nul = false;
    };
    std::vector<Piece> of(pieces);
    ForEachPiece(pieces, workers, [&](std::size_t k) {
        const std::size_t from = bounds[k];
        std::size_t to = bounds[k + 1];
        Piece& piece = of[k];
        piece.wellFormed = check == nullptr || codepages::Utf8WellFormedPrefix(text + from, to - from) == to - from;
        piece.nul = std::memchr(text + from, 0, to - from) != nullptr;
        if (!piece.wellFormed || piece.nul) return;
        codepages::LineSplitter splitter(from);
        const auto count = [&piece](std::size_t, std::size_t, bool) { ++piece.lines; };
        splitter.Feed(text, to, count);
        splitter.Finish(to, count);
        // Not all of a file's bytes at once: they are read again from its cache.
        os::ReleaseMapped(text + from, to - from);
    });
    std::size_t total = 0;
    for (Piece& piece : of) {
        if (!piece.wellFormed) return Adopted::kMalformed;
        // A NUL is dropped where it stands, moving the rest: one at a time.
        if (piece.nul) return Adopted::kNotInPieces;
        piece.first = total;
        total += piece.lines;
    }

    Spans lines;
    lines.resize(total);
    std::atomic<bool> same{true};
    ForEachPiece(pieces, workers, [&](std::size_t k) {
        const std::size_t from = bounds[k];
        std::size_t to = bounds[k + 1];
        Span* out = lines.data() + of[k].first;
        std::size_t made = 0;
        // Counted again as written: another program may change the bytes
        // in between, and no piece may write past its own part.
        const auto add = [&](std::size_t at, std::size_t size, bool ascii) {
            if (made < of[k].lines) out[made] = SpanOf(at, size, ascii);
            ++made;
        };
        codepages::LineSplitter splitter(from);
        splitter.Feed(text, to, add);
        splitter.Finish(to, add);
        if (made != of[k].lines || to != bounds[k + 1]) same = false;
        os::ReleaseMapped(text + from, bounds[k + 1] - from);
    });
    if (!same) return Adopted::kNotInPieces;
    CheckRead(text);
    Hold(std::move(block), length, std::move(lines), length);
    return Adopted::kAdopted;
}

void TStringList::Hold(os::LargeBlock<std::uint8_t> block, std::size_t length, Spans lines, std::size_t asRead) {
    pool_ = std::move(block);
    poolSize_ = poolCapacity_ = length;
    asRead_ = asRead;
    lines_ = std::move(lines);
}

inline bool TStringList::BreakAt(std::size_t at, const TBytes& lineBreak) const {
    if (poolSize_ - at < lineBreak.size()) return false;
    // A byte or two: a call to compare them would cost more than the loop.
    for (std::size_t k = 0; k < lineBreak.size(); ++k)
        if (pool_[at + k] != lineBreak[k]) return false;
    return true;
}

// Inline, as every line written asks for one.
inline TStringList::Run TStringList::HeldRun(std::size_t first, std::size_t last, const TBytes& lineBreak) const {
    const std::size_t start = lines_[first].offset;
    std::size_t end = start;
    std::size_t next = first;
    for (; next < last; ++next) {
        const Span& line = lines_[next];
        const std::size_t lineEnd = line.offset + LengthOf(line);
        if (!IsAscii(line) || line.offset != end || !BreakAt(lineEnd, lineBreak)) break;
        end = lineEnd + lineBreak.size();
    }
    return {next - first, end - start};
}

struct TStringList::Saving {
    const TEncoding& encoding;
    const codepages::Codec& codec;
    TBytes lineBreak;
    // Lines read from a file still stand with their breaks between them;
    // where those are the bytes to write, runs of ASCII lines go out as held.
    bool runs;
};

template <class Out>
void TStringList::PutLines(Out& out, std::size_t first, std::size_t last, const Saving& saving) const {
    for (std::size_t i = first; i < last;) {
        const Span& line = lines_[i];
        const std::uint8_t* bytes = pool_.get() + line.offset;
        const Run run = saving.runs ? HeldRun(i, last, saving.lineBreak) : Run{0, 0};
        if (run.lines != 0) {
            out.Put(bytes, run.bytes);
            i += run.lines;
        } else {
            PutLine(out, saving.encoding, saving.codec, bytes, LengthOf(line), IsAscii(line) && saving.codec.keepsAscii,
                    saving.lineBreak);
            ++i;
        }
    }
}

std::size_t TStringList::PieceEnd(std::size_t first) const {
    const std::size_t from = lines_[first].offset;
    return static_cast<std::size_t>(
        std::partition_point(lines_.begin() + static_cast<std::ptrdiff_t>(first), lines_.end(),
                             [&](const Span& line) { return line.offset - from < kDecodePiece; }) -
        lines_.begin());
}

void TStringList::LetGo(std::size_t from, std::size_t to) const {
    // Only what still stands as a file's bytes were read (see os::ReleaseMapped).
    const std::size_t start = std::min(from, asRead_);
    os::ReleaseMapped(pool_.get() + start, std::min(to, asRead_) - start);
}

std::vector<std::size_t> TStringList::PieceStarts() const {
    std::vector<std::size_t> starts;
    for (std::size_t first = 0; first < lines_.size(); first = PieceEnd(first)) starts.push_back(first);
    starts.push_back(lines_.size());
    return starts;
}

const codepages::Codec& TStringList::Told(const codepages::Codec& codec) const {
    if (codec.survey == nullptr) return codec;
    // A line of ASCII tells only as a tag: most lines are passed over at
    // their flag. A big list is asked a piece a thread.
    std::atomic<unsigned> noted{0};
    const auto ask = [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            const unsigned mine = noted.load(std::memory_order_relaxed);
            if (codec.settled != 0 && (mine & codec.settled) == codec.settled) return;
            const Span& line = lines_[i];
            const std::uint8_t* bytes = pool_.get() + line.offset;
            const std::size_t size = LengthOf(line);
            if (size == 0 || (IsAscii(line) && bytes[0] != '#')) continue;
            const unsigned says = codec.survey(bytes, size, mine);
            if ((says & ~mine) != 0) noted.fetch_or(says, std::memory_order_relaxed);
        }
    };
    if (poolSize_ >= kPiecesAtLeast && Workers() > 1) {
        const std::vector<std::size_t> starts = PieceStarts();
        ForEachPiece(starts.size() - 1, Workers(), [&](std::size_t k) {
            ask(starts[k], starts[k + 1]);
            LetGo(lines_[starts[k]].offset, starts[k + 1] < lines_.size() ? lines_[starts[k + 1]].offset : poolSize_);
        });
    } else {
        ask(0, lines_.size());
    }
    CheckRead(pool_.get());
    return codec.written(noted);
}

void TStringList::SaveToStream(TStream& stream, TEncoding* encoding) const {
    if (encoding == nullptr) encoding = TEncoding::Default();
    const TBytes preamble = encoding->GetPreamble();
    const std::string heldBreak = Utf8FromString(LineBreak);
    Saving saving{*encoding, Told(encoding->codec_), encoding->GetBytes(LineBreak), false};
    saving.runs = saving.codec.keepsAscii &&
                  std::equal(heldBreak.begin(), heldBreak.end(), saving.lineBreak.begin(), saving.lineBreak.end());
    // Only an encoding of UTF-8 by plain functions can be shared out.
    const unsigned workers = Workers();
    if (poolSize_ >= kPiecesAtLeast && workers > 1 && saving.codec.encodeFromUtf8 != nullptr &&
        saving.codec.byteCountFromUtf8 != nullptr) {
        if (!preamble.empty()) stream.WriteBuffer(preamble.data(), preamble.size());
        SaveInPieces(stream, saving, workers);
    } else {
        Output out(stream);
        out.Put(preamble.data(), preamble.size());
        for (std::size_t first = 0; first < lines_.size();) {
            const std::size_t last = PieceEnd(first);
            PutLines(out, first, last, saving);
            LetGo(lines_[first].offset, last < lines_.size() ? lines_[last].offset : poolSize_);
            first = last;
        }
        out.Flush();
    }
    CheckRead(pool_.get());
}

void TStringList::SaveInPieces(TStream& stream, const Saving& saving, unsigned workers) const {
    const std::vector<std::size_t> starts = PieceStarts();
    const std::size_t pieces = starts.size() - 1;

    // Pieces encoded ahead of the one written: one for each thread, and
    // the one written. Each holds its bytes until then: more would hold
    // more memory, and gained nothing measured.
    const std::size_t window = std::size_t{workers} + 1;
    struct Slot {
        PieceOutput out;
        std::exception_ptr error;
        bool done = false;
    };
    std::vector<Slot> slots(window);
    std::mutex mutex;
    std::condition_variable encoded;
    std::condition_variable room;
    std::size_t next = 0;     // the piece a worker takes next
    std::size_t written = 0;  // the pieces written so far
    bool stop = false;

    const auto encode = [&](std::size_t piece) {
        Slot& slot = slots[piece % window];
        try {
            // Its bytes and a CR for every line, most lines being longer than 16.
            const std::size_t from = lines_[starts[piece]].offset;
            const std::size_t to = piece + 1 < pieces ? lines_[starts[piece + 1]].offset : poolSize_;
            slot.out.Reset(to - from + (to - from) / 16);
            PutLines(slot.out, starts[piece], starts[piece + 1], saving);
        } catch (...) {
            slot.error = std::current_exception();
        }
    };
    const auto work = [&] {
        for (;;) {
            std::unique_lock lock(mutex);
            room.wait(lock, [&] { return stop || next == pieces || next < written + window; });
            if (stop || next == pieces) return;
            const std::size_t piece = next++;
            lock.unlock();
            encode(piece);
            lock.lock();
            slots[piece % window].done = true;
            encoded.notify_all();
        }
    };
    std::vector<std::jthread> threads;
    // Declared after the threads, so that they are told to stop before
    // they are joined, however this ends.
    struct StopOnExit {
        std::mutex& mutex;
        bool& stop;
        std::condition_variable& room;
        ~StopOnExit() {
            {
                const std::lock_guard lock(mutex);
                stop = true;
            }
            room.notify_all();
        }
    } stopOnExit{mutex, stop, room};
    try {
        for (std::size_t k = 1; k < std::min<std::size_t>(workers, pieces); ++k) threads.emplace_back(work);
    } catch (const std::system_error&) {}

    for (std::size_t piece = 0; piece < pieces; ++piece) {
        Slot& slot = slots[piece % window];
        std::unique_lock lock(mutex);
        if (next == piece) {
            // No worker has taken it yet (or there is none): it is this thread's.
            ++next;
            lock.unlock();
            encode(piece);
        } else {
            encoded.wait(lock, [&] { return slot.done; });
            lock.unlock();
        }
        if (slot.error) std::rethrow_exception(slot.error);
        slot.out.WriteTo(stream);
        LetGo(lines_[starts[piece]].offset, piece + 1 < pieces ? lines_[starts[piece + 1]].offset : poolSize_);
        {
            const std::lock_guard lock(mutex);
            slot.done = false;
            written = piece + 1;
        }
        room.notify_all();
    }
}
