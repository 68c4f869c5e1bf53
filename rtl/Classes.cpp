#include "rtl/Classes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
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
void PutLine(Output& out, const TEncoding& encoding, const codepages::Codec& codec, const std::uint8_t* utf8,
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

int TStringList::Add(std::u16string_view line) {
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
    lines_.push_back(SpanOf(poolSize_, length, length == line.size()));
    poolSize_ += length;
    return static_cast<int>(lines_.size() - 1);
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
inline TStringList::Run TStringList::HeldRun(std::size_t first, const TBytes& lineBreak) const {
    const std::size_t start = lines_[first].offset;
    std::size_t end = start;
    std::size_t next = first;
    for (; next < lines_.size(); ++next) {
        const Span& line = lines_[next];
        const std::size_t lineEnd = line.offset + LengthOf(line);
        if (!IsAscii(line) || line.offset != end || !BreakAt(lineEnd, lineBreak)) break;
        end = lineEnd + lineBreak.size();
    }
    return {next - first, end - start};
}

void TStringList::SaveToStream(TStream& stream, TEncoding* encoding) const {
    if (encoding == nullptr) encoding = TEncoding::Default();
    const TBytes preamble = encoding->GetPreamble();
    const TBytes lineBreak = encoding->GetBytes(LineBreak);
    // Lines read from a file still stand with their breaks between them;
    // where those are the bytes to write, runs of ASCII lines go out as held.
    const std::string heldBreak = Utf8FromString(LineBreak);
    const codepages::Codec& codec = encoding->codec_;
    const bool keepsAscii = codec.keepsAscii;
    const bool runs = keepsAscii && std::equal(heldBreak.begin(), heldBreak.end(), lineBreak.begin(), lineBreak.end());
    Output out(stream);
    out.Put(preamble.data(), preamble.size());
    std::size_t released = 0;
    for (std::size_t i = 0; i < lines_.size();) {
        const Span& line = lines_[i];
        const std::uint8_t* bytes = pool_.get() + line.offset;
        // What was written of a file's bytes goes back (see os::ReleaseMapped).
        const std::size_t done = std::min(line.offset, asRead_);
        if (done > released + kDecodePiece) {
            os::ReleaseMapped(pool_.get() + released, done - released);
            released = done;
        }
        const Run run = runs ? HeldRun(i, lineBreak) : Run{0, 0};
        if (run.lines != 0) {
            out.Put(bytes, run.bytes);
            i += run.lines;
        } else {
            PutLine(out, *encoding, codec, bytes, LengthOf(line), IsAscii(line) && keepsAscii, lineBreak);
            ++i;
        }
    }
    CheckRead(pool_.get());
    out.Flush();
}
