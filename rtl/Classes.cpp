#include "rtl/Classes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

String Format2(std::u16string_view pattern, const String& first, const String& second)
{
    String out;
    int arg = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u's') {
            out += arg++ == 0 ? first : second;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

String FileErrorMessage(std::u16string_view pattern, const String& fileName, os::ErrorCode code)
{
    return Format2(pattern, os::FullPathName(fileName), SysErrorMessage(code));
}

// True when one of the four code units in the word may be below 0x0E (CR, LF
// and NUL are). No false negatives; a hit is checked unit by unit.
inline bool MayHoldControl(const char16_t* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    constexpr std::uint64_t ones = 0x0001000100010001ULL;
    constexpr std::uint64_t high = 0x8000800080008000ULL;
    return ((word - ones * 0x0E) & ~word & high) != 0;
}

// The one splitting rule: a line ends at CR, at LF or at CR LF, and a break
// at the very end adds no empty line. Calls addLine(start, length) for each
// line, in order, with offsets into text. U+0000 never reaches a line: it is
// dropped where it stands, the rest of the text moving up, and length is
// updated to match.
template <class AddLine>
void SplitLines(char16_t* text, std::size_t& length, AddLine addLine)
{
    std::size_t pos = 0;
    while (pos < length) {
        std::size_t end = pos;
        for (;;) {
            while (end + 4 <= length && !MayHoldControl(text + end))
                end += 4;
            if (end >= length || text[end] == u'\r' || text[end] == u'\n')
                break;
            if (text[end] == u'\0')
                length = static_cast<std::size_t>(
                    std::remove(text + end, text + length, u'\0') - text);
            else
                ++end;
        }
        addLine(pos, end - pos);
        pos = end;
        if (pos < length && text[pos] == u'\r')
            ++pos;
        if (pos < length && text[pos] == u'\n')
            ++pos;
    }
}

struct Decoded {
    os::LargeBlock<char16_t> chars;
    std::size_t length = 0;
};

// Bytes are read a piece at a time into one small block that stays in the
// cache, and decoded straight into the text: the file's bytes are never all
// in memory at once.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;
constexpr std::size_t kWritePiece = std::size_t{1} << 20;

// Reads the stream from its position to its end and decodes it by its mark.
Decoded ReadAndDecode(TStream& stream)
{
    const std::uint64_t available = stream.Size() - stream.Position();
    if (available > SIZE_MAX / 2)
        throw std::bad_alloc();
    std::size_t left = static_cast<std::size_t>(available);

    // Room for a piece and for the few bytes of a sequence cut at its end.
    const std::size_t pieceSize = std::min(left, kReadPiece);
    auto piece = std::make_unique_for_overwrite<std::uint8_t[]>(pieceSize + 8);
    stream.ReadBuffer(piece.get(), pieceSize);
    left -= pieceSize;
    TEncoding* encoding = nullptr;
    const std::size_t skip = TEncoding::GetBufferEncoding(piece.get(), pieceSize, encoding);

    Decoded decoded;
    decoded.chars = os::AllocateLarge<char16_t>(
        std::max<std::size_t>(1, encoding->MaxCharCount(pieceSize - skip + left)));
    const std::uint8_t* bytes = piece.get() + skip;
    std::size_t held = pieceSize - skip;
    for (;;) {
        const std::size_t ready = left == 0 ? held : encoding->CompleteLength(bytes, held);
        decoded.length += encoding->Decode(bytes, ready, decoded.chars.get() + decoded.length);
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
    return decoded;
}

}  // namespace

void TBytesStream::ReadBuffer(void* buffer, std::size_t count)
{
    if (count > bytes_.size() - position_)
        throw EReadError(u"Stream read error");
    if (count != 0)
        std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
}

void TBytesStream::WriteBuffer(const void* buffer, std::size_t count)
{
    if (position_ + count > bytes_.size())
        bytes_.resize(position_ + count);
    if (count != 0)
        std::memcpy(bytes_.data() + position_, buffer, count);
    position_ += count;
}

TFileStream::TFileStream(const String& fileName, unsigned mode) : writing_(mode == fmCreate)
{
    if (writing_) {
        if (const os::ErrorCode code = os::BeginReplace(fileName, replacement_))
            throw EFCreateError(FileErrorMessage(u"Cannot create file \"%s\". %s", fileName, code));
    } else {
        if (const os::ErrorCode code = os::OpenForReading(fileName, file_, size_))
            throw EFOpenError(FileErrorMessage(u"Cannot open file \"%s\". %s", fileName, code));
    }
}

void TFileStream::ReadBuffer(void* buffer, std::size_t count)
{
    if (writing_ || count > size_ - position_ || os::ReadExact(file_, buffer, count) != 0)
        throw EReadError(u"Stream read error");
    position_ += count;
}

void TFileStream::WriteBuffer(const void* buffer, std::size_t count)
{
    if (!writing_ || os::WriteReplace(replacement_, buffer, count) != 0)
        throw EWriteError(u"Stream write error");
    size_ = position_ += count;
}

void TFileStream::Commit()
{
    if (!writing_ || os::CommitReplace(replacement_) != 0)
        throw EWriteError(u"Stream write error");
}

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
    std::size_t length = text.size();
    SplitLines(text.data(), length, [&](std::size_t start, std::size_t lineLength) {
        Add(std::u16string_view(text.data() + start, lineLength));
    });
}

void TStrings::LoadFromFile(const String& fileName)
{
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TStrings::LoadFromStream(TStream& stream)
{
    Decoded decoded = ReadAndDecode(stream);
    SetText(String(decoded.chars.get(), decoded.length));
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

// The preamble, then every line followed by LineBreak, written in pieces of
// a block that is filled as far as the longest spelling of the next line
// allows.
void TStrings::SaveToStream(TStream& stream, TEncoding* encoding) const
{
    if (encoding == nullptr)
        encoding = TEncoding::Default();
    const TBytes preamble = encoding->GetPreamble();
    const TBytes lineBreak = encoding->GetBytes(LineBreak);
    std::size_t capacity = std::max<std::size_t>(kWritePiece, preamble.size());
    auto block = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    std::uint8_t* out = std::copy(preamble.begin(), preamble.end(), block.get());
    const auto flush = [&] {
        stream.WriteBuffer(block.get(), static_cast<std::size_t>(out - block.get()));
        out = block.get();
    };

    const int count = Count();
    String scratch;
    for (int i = 0; i < count; ++i) {
        const std::u16string_view line = View(i, scratch);
        std::size_t room = capacity - static_cast<std::size_t>(out - block.get());
        if (room < encoding->MaxByteCount(line.size()) + lineBreak.size()) {
            flush();
            const std::size_t needed = encoding->ByteCount(line) + lineBreak.size();
            if (needed > capacity) {
                capacity = needed;
                block = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
                out = block.get();
            }
        }
        out += encoding->Encode(line, out);
        out = std::copy(lineBreak.begin(), lineBreak.end(), out);
    }
    flush();
}

String TStringList::Get(int index) const { return String(Line(index)); }

std::u16string_view TStringList::Line(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= lines_.size())
        throw EStringListError(u"List index out of bounds (" +
                               StringFromUtf8(std::to_string(index)) + u")");
    const Span& span = lines_[static_cast<std::size_t>(index)];
    return {pool_.get() + span.offset, span.length};
}

std::u16string_view TStringList::View(int index, String& /*scratch*/) const
{
    return Line(index);
}

void TStringList::Clear()
{
    pool_.reset();
    poolSize_ = poolCapacity_ = 0;
    lines_.clear();
}

int TStringList::Add(std::u16string_view line)
{
    if (line.size() > poolCapacity_ - poolSize_) {
        const std::size_t capacity = std::max(poolSize_ + line.size(), poolCapacity_ * 2 + 16);
        auto grown = os::AllocateLarge<char16_t>(capacity);
        if (poolSize_ != 0)
            std::memcpy(grown.get(), pool_.get(), poolSize_ * sizeof(char16_t));
        pool_ = std::move(grown);
        poolCapacity_ = capacity;
    }
    lines_.push_back({poolSize_, line.size()});
    if (!line.empty())
        std::memcpy(pool_.get() + poolSize_, line.data(), line.size() * sizeof(char16_t));
    poolSize_ += line.size();
    return static_cast<int>(lines_.size() - 1);
}

void TStringList::SetText(String text)
{
    auto chars = os::AllocateLarge<char16_t>(std::max<std::size_t>(1, text.size()));
    if (!text.empty())
        std::memcpy(chars.get(), text.data(), text.size() * sizeof(char16_t));
    Adopt(std::move(chars), text.size());
}

void TStringList::LoadFromStream(TStream& stream)
{
    Decoded decoded = ReadAndDecode(stream);
    Adopt(std::move(decoded.chars), decoded.length);
}

void TStringList::Adopt(os::LargeBlock<char16_t> chars, std::size_t length)
{
    // The lines stay where the text is: the breaks between them are simply
    // not covered by any span.
    std::vector<Span> lines;
    SplitLines(chars.get(), length, [&](std::size_t start, std::size_t lineLength) {
        lines.push_back({start, lineLength});
    });
    pool_ = std::move(chars);
    poolSize_ = poolCapacity_ = length;
    lines_ = std::move(lines);
}
