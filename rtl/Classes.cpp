#include "rtl/Classes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "text/CodePages.h"
#include "text/LineSplitter.h"

namespace {

using codepages::LineSplitter;
using codepages::SplitLines;

struct Utf8Text {
    os::LargeBlock<std::uint8_t> bytes;
    std::size_t length = 0;
};

Utf8Text ToUtf8(std::u16string_view text)
{
    Utf8Text utf8;
    utf8.bytes = os::AllocateLarge<std::uint8_t>(std::max<std::size_t>(1, codepages::Utf8ByteCount(text)));
    utf8.length = codepages::EncodeUtf8(text, utf8.bytes.get());
    return utf8;
}

// Bytes are read a piece at a time into one small block that stays in the
// cache, and each piece is decoded into another: the file's bytes are never
// all in memory at once.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

// A growing block of bytes, not cleared: used bytes at the start.
struct Bytes {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t used = 0;
    std::size_t capacity = 0;
    // Where `more` bytes may be written after the used ones.
    std::uint8_t* Room(std::size_t more)
    {
        if (capacity - used < more) {
            const std::size_t grown = std::max(used + more, capacity * 2 + 4096);
            auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(grown);
            if (used != 0)
                std::memcpy(bigger.get(), data.get(), used);
            data = std::move(bigger);
            capacity = grown;
        }
        return data.get() + used;
    }
};

// Reads the stream from its position to its end and picks the decoder by
// its mark: reserve(encoding, n) learns first that n bytes follow the mark,
// then append(encoding, bytes, count) takes them piece by piece, never cut
// inside a character.
template <class Reserve, class Append>
void ReadAndDecode(TStream& stream, Reserve reserve, Append append)
{
    const std::uint64_t available = stream.Size() - stream.Position();
    if (available > SIZE_MAX / 4)
        throw std::bad_alloc();
    std::size_t left = static_cast<std::size_t>(available);

    // Room for a piece and for the few bytes of a sequence cut at its end.
    const std::size_t pieceSize = std::min(left, kReadPiece);
    auto piece = std::make_unique_for_overwrite<std::uint8_t[]>(pieceSize + 8);
    stream.ReadBuffer(piece.get(), pieceSize);
    left -= pieceSize;
    TEncoding* encoding = nullptr;
    const std::size_t skip = TEncoding::GetBufferEncoding(piece.get(), pieceSize, encoding);
    reserve(encoding, pieceSize - skip + left);

    const std::uint8_t* bytes = piece.get() + skip;
    std::size_t held = pieceSize - skip;
    for (;;) {
        const std::size_t ready = left == 0 ? held : encoding->CompleteLength(bytes, held);
        append(encoding, bytes, ready);
        if (left == 0)
            break;
        const std::size_t carried = held - ready;
        std::memmove(piece.get(), bytes + ready, carried);
        const std::size_t next = std::min(left, kReadPiece);
        stream.ReadBuffer(piece.get() + carried, next);
        left -= next;
        bytes = piece.get();
        held = carried + next;
    }
}

}  // namespace

void TStrings::BeginUpdate()
{
    if (updateCount_++ == 0)
        SetUpdateState(true);
}

void TStrings::EndUpdate()
{
    if (--updateCount_ == 0)
        SetUpdateState(false);
}

std::u16string_view TStrings::View(int index, String& scratch) const
{
    scratch = Get(index);
    return scratch;
}

String TStrings::GetText() const
{
    const int count = Count();
    String scratch;
    std::size_t length = 0;
    for (int i = 0; i < count; ++i)
        length += View(i, scratch).size() + LineBreak.size();
    String text;
    text.reserve(length);
    for (int i = 0; i < count; ++i) {
        text += View(i, scratch);
        text += LineBreak;
    }
    return text;
}

void TStrings::SetText(String text)
{
    BeginUpdate();
    struct EndOnExit {
        TStrings* self;
        ~EndOnExit() { self->EndUpdate(); }
    } endOnExit{this};
    Clear();
    Utf8Text utf8 = ToUtf8(text);
    String line;
    SplitLines(utf8.bytes.get(), utf8.length, [&](std::size_t start, std::size_t length, bool) {
        line.resize(length);
        line.resize(codepages::DecodeWtf8(utf8.bytes.get() + start, length, line.data()));
        Add(line);
    });
}

void TStrings::LoadFromFile(const String& fileName)
{
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TStrings::LoadFromStream(TStream& stream)
{
    String text;
    ReadAndDecode(
        stream, [&](TEncoding* encoding, std::size_t count) { text.reserve(encoding->MaxCharCount(count)); },
        [&](TEncoding* encoding, const std::uint8_t* bytes, std::size_t count) {
            const std::size_t old = text.size();
            text.resize(old + encoding->MaxCharCount(count));
            text.resize(old + encoding->Decode(bytes, count, text.data() + old));
        });
    SetText(std::move(text));
}

void TStrings::SaveToFile(const String& fileName, TEncoding* encoding)
{
    // The new content goes beside the file or into memory, never over the
    // file, until it is complete; a failure before Commit leaves the file's
    // bytes as they were.
    TFileStream stream(fileName, fmCreate);
    SaveToStream(stream, encoding);
    stream.Commit();
}

// The preamble, then every line followed by LineBreak. The lines go out in
// stretches: each is made into bytes (runs of ASCII that the list holds as
// they are go out from where they stand) and written in its turn.
void TStrings::SaveToStream(TStream& stream, TEncoding* encoding) const
{
    if (encoding == nullptr)
        encoding = TEncoding::Default();
    const TBytes preamble = encoding->GetPreamble();
    const TBytes lineBreak = encoding->GetBytes(LineBreak);
    const bool asciiAsItself = encoding->KeepsAscii();
    // Lines of ASCII read from a file still stand with their breaks between
    // them; where those are the breaks to write, whole runs of lines go out
    // as they are held.
    const std::string breakUtf8 = Utf8FromString(LineBreak);
    const bool runs = asciiAsItself && std::equal(breakUtf8.begin(), breakUtf8.end(), lineBreak.begin(), lineBreak.end());
    const int count = Count();
    constexpr int kStretchLines = 8192;
    constexpr std::size_t kHeldRun = std::size_t{64} << 10;   // shorter runs are copied
    constexpr std::size_t kCountAbove = std::size_t{1} << 20;  // a line's most, before counting it

    struct Stretch {
        Bytes made;
        struct Piece {
            const std::uint8_t* held;  // nullptr: made[offset, offset + size)
            std::size_t offset;
            std::size_t size;
        };
        std::vector<Piece> pieces;
        std::size_t madeSent = 0;
        void Send(const std::uint8_t* held, std::size_t size)
        {
            if (made.used > madeSent)
                pieces.push_back({nullptr, madeSent, made.used - madeSent});
            madeSent = made.used;
            if (held != nullptr)
                pieces.push_back({held, 0, size});
        }
    };

    HeldLines held;
    const bool isHeld = Held(held);
    const auto make = [&](int first, int last, Stretch& out) {
        out.made.used = out.madeSent = 0;
        out.pieces.clear();
        // Room for a line of at most `most` bytes; a line whose most is very
        // large is counted exactly first.
        const auto room = [&](std::size_t most, auto exact) {
            return out.made.Room((most > kCountAbove ? exact() : most) + lineBreak.size());
        };
        const auto endLine = [&](std::uint8_t* at) {
            at = std::copy(lineBreak.begin(), lineBreak.end(), at);
            out.made.used = static_cast<std::size_t>(at - out.made.data.get());
        };
        if (!isHeld) {
            String scratch;
            for (int i = first; i < last; ++i) {
                const std::u16string_view line = View(i, scratch);
                std::uint8_t* at = room(encoding->MaxByteCount(line.size()), [&] { return encoding->ByteCount(line); });
                endLine(at + encoding->Encode(line, at));
            }
            out.Send(nullptr, 0);
            return;
        }
        for (int i = first; i < last; ++i) {
            const Span& span = held.spans[i];
            const std::uint8_t* bytes = held.bytes + span.offset;
            const std::size_t size = LengthOf(span);
            if (IsAscii(span) && runs) {
                // The lines from here on that stand one after another, each
                // followed by the break to write.
                std::size_t end = span.offset;
                int next = i;
                for (; next < last; ++next) {
                    const Span& line = held.spans[next];
                    const std::size_t lineEnd = line.offset + LengthOf(line);
                    if (!IsAscii(line) || line.offset != end || held.size - lineEnd < breakUtf8.size() ||
                        !std::equal(breakUtf8.begin(), breakUtf8.end(), held.bytes + lineEnd))
                        break;
                    end = lineEnd + breakUtf8.size();
                }
                if (next != i) {
                    const std::size_t run = end - span.offset;
                    if (run >= kHeldRun) {
                        out.Send(bytes, run);
                    } else {
                        std::memcpy(out.made.Room(run), bytes, run);
                        out.made.used += run;
                    }
                    i = next - 1;
                    continue;
                }
            }
            std::uint8_t* at;
            if (IsAscii(span) && asciiAsItself) {
                at = std::copy(bytes, bytes + size, room(size, [&] { return size; }));
            } else {
                at = room(encoding->MaxByteCount(size) + TEncoding::kFromUtf8Scratch,
                          [&] { return encoding->ByteCountFromUtf8(bytes, size) + TEncoding::kFromUtf8Scratch; });
                at += encoding->EncodeFromUtf8(bytes, size, at);
            }
            endLine(at);
        }
        out.Send(nullptr, 0);
    };
    const auto send = [&](const Stretch& stretch) {
        for (const Stretch::Piece& piece : stretch.pieces)
            stream.WriteBuffer(piece.held != nullptr ? piece.held : stretch.made.data.get() + piece.offset, piece.size);
    };

    const int stretches = (count + kStretchLines - 1) / kStretchLines;
    const auto alone = [&] {
        Stretch stretch;
        for (int s = 0; s < stretches; ++s) {
            make(s * kStretchLines, std::min(count, (s + 1) * kStretchLines), stretch);
            send(stretch);
        }
    };
    if (!preamble.empty())
        stream.WriteBuffer(preamble.data(), preamble.size());
    alone();
}

const TStringList::Span& TStringList::At(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= lines_.size())
        throw EStringListError(u"List index out of bounds (" +
                               StringFromUtf8(std::to_string(index)) + u")");
    return lines_[static_cast<std::size_t>(index)];
}

String TStringList::Get(int index) const
{
    String line;
    View(index, line);
    return line;
}

std::u16string_view TStringList::View(int index, String& scratch) const
{
    const Span& span = At(index);
    const std::uint8_t* bytes = pool_.get() + span.offset;
    const std::size_t length = LengthOf(span);
    scratch.resize(length);
    scratch.resize(codepages::DecodeWtf8(bytes, length, scratch.data()));
    return scratch;
}

bool TStringList::Held(HeldLines& held) const
{
    held = {pool_.get(), poolSize_, lines_.data()};
    return true;
}

void TStringList::Clear()
{
    pool_.reset();
    poolSize_ = poolCapacity_ = 0;
    lines_.clear();
}

int TStringList::Add(std::u16string_view line)
{
    const std::size_t length = codepages::Utf8ByteCount(line);
    if (length > poolCapacity_ - poolSize_) {
        const std::size_t capacity = std::max(poolSize_ + length, poolCapacity_ * 2 + 64);
        auto grown = os::AllocateLarge<std::uint8_t>(capacity);
        if (poolSize_ != 0)
            std::memcpy(grown.get(), pool_.get(), poolSize_);
        pool_ = std::move(grown);
        poolCapacity_ = capacity;
    }
    codepages::EncodeUtf8(line, pool_.get() + poolSize_);
    // One byte a unit means every unit was below 0x80.
    lines_.push_back(SpanOf(poolSize_, length, length == line.size()));
    poolSize_ += length;
    return static_cast<int>(lines_.size() - 1);
}

void TStringList::SetText(String text)
{
    Utf8Text utf8 = ToUtf8(text);
    Adopt(std::move(utf8.bytes), utf8.length);
}

void TStringList::LoadFromStream(TStream& stream)
{
    Decode(stream);
}

void TStringList::Decode(TStream& stream)
{
    // Each piece goes straight on as UTF-8. The block is sized for the worst
    // case; what is never written costs address space, not memory.
    // Each piece is split into lines as soon as it is in.
    os::LargeBlock<std::uint8_t> utf8;
    std::size_t length = 0;
    Spans lines;
    LineSplitter splitter;
    const auto addLine = AddTo(lines);
    ReadAndDecode(
        stream,
        [&](TEncoding* encoding, std::size_t count) {
            utf8 = os::AllocateLarge<std::uint8_t>(std::max<std::size_t>(1, encoding->MaxUtf8Count(count)));
            lines.reserve(count / 16 + 16);
        },
        [&](TEncoding* encoding, const std::uint8_t* bytes, std::size_t count) {
            length += encoding->DecodeToUtf8(bytes, count, utf8.get() + length);
            splitter.Feed(utf8.get(), length, addLine);
        });
    splitter.Finish(length, addLine);
    Hold(std::move(utf8), length, std::move(lines));
}

void TStringList::Adopt(os::LargeBlock<std::uint8_t> bytes, std::size_t length)
{
    // The lines stay where the text is: the breaks between them are simply
    // not covered by any span. Most lines are longer than 16 bytes; the room
    // reserved beyond what is used costs address space, not memory.
    Spans lines;
    lines.reserve(length / 16 + 16);
    SplitLines(bytes.get(), length, AddTo(lines));
    Hold(std::move(bytes), length, std::move(lines));
}

void TStringList::Hold(os::LargeBlock<std::uint8_t> bytes, std::size_t length, Spans lines)
{
    pool_ = std::move(bytes);
    poolSize_ = poolCapacity_ = length;
    lines_ = std::move(lines);
}
