// Streams and string lists of the class library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "os/File.h"
#include "os/Memory.h"
#include "rtl/SysUtils.h"

PALVORIN_EXCEPTION_CLASS(EStreamError, Exception)
PALVORIN_EXCEPTION_CLASS(EFileStreamError, EStreamError)
PALVORIN_EXCEPTION_CLASS(EFOpenError, EFileStreamError)
PALVORIN_EXCEPTION_CLASS(EFCreateError, EFileStreamError)
PALVORIN_EXCEPTION_CLASS(EFilerError, EStreamError)
PALVORIN_EXCEPTION_CLASS(EReadError, EFilerError)
PALVORIN_EXCEPTION_CLASS(EWriteError, EFilerError)
PALVORIN_EXCEPTION_CLASS(EStringListError, Exception)

class TStream {
public:
    virtual ~TStream() = default;
    virtual std::uint64_t Size() const = 0;
    virtual std::uint64_t Position() const = 0;
    // Reads exactly count bytes or raises EReadError "Stream read error".
    virtual void ReadBuffer(void* buffer, std::size_t count) = 0;
    // Writes all count bytes or raises EWriteError "Stream write error".
    virtual void WriteBuffer(const void* buffer, std::size_t count) = 0;
    // The bytes from the position to the end, count of them, at once, in a
    // block of their own (a file's may be mapped); raises as ReadBuffer.
    virtual os::LargeBlock<std::uint8_t> ReadRest(std::size_t& count);
};

// A stream over bytes in memory.
class TBytesStream : public TStream {
public:
    TBytesStream() = default;
    explicit TBytesStream(TBytes bytes) : bytes_(std::move(bytes)) {}
    const TBytes& Bytes() const noexcept { return bytes_; }
    std::uint64_t Size() const override { return bytes_.size(); }
    std::uint64_t Position() const override { return position_; }
    void ReadBuffer(void* buffer, std::size_t count) override;
    void WriteBuffer(const void* buffer, std::size_t count) override;

private:
    TBytes bytes_;
    std::size_t position_ = 0;
};

enum : unsigned {
    fmOpenRead = 0x0000,
    fmOpenReadWrite = 0x0002,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmCreate = 0xFF00,
};

// A file stream. fmOpenRead | fmShareDenyWrite opens an existing file for
// reading with writers held off. fmCreate takes the file for writing, held
// exclusively; what WriteBuffer writes becomes the file's whole content at
// Commit, and until Commit succeeds the file keeps its previous bytes (a
// stream released without it leaves the file as it was). fmOpenReadWrite |
// fmShareExclusive is both in turn on one hold of an existing file: its
// bytes are read, then what is written replaces them at Commit (the first
// write starts the new content, from its start), and nobody else writes
// the file in between; what an interrupted rewrite of it left is undone
// first.
class TFileStream : public TStream {
public:
    TFileStream(const String& fileName, unsigned mode);
    std::uint64_t Size() const override { return size_; }
    std::uint64_t Position() const override { return position_; }
    void ReadBuffer(void* buffer, std::size_t count) override;
    void WriteBuffer(const void* buffer, std::size_t count) override;
    // A file of the size that pays is mapped rather than copied (see
    // os::MapForReading); readers check os::MappingCut once done with it.
    os::LargeBlock<std::uint8_t> ReadRest(std::size_t& count) override;
    // For reading: the file as it was when opened, with the digest of the
    // bytes read so far where the file system's clocks need one.
    os::FileStamp Stamp() const noexcept;
    // Raises EWriteError "Stream write error" when the content cannot be put in place.
    void Commit();
    // The same, but only while the file is still the one read with that
    // stamp; false where another program changed it since, which keeps its
    // change.
    bool CommitUnlessChanged(const os::FileStamp& read);
    // The file's replacement, for one that commits many at once (see
    // os::ReplacementGroup); once taken from here, Commit has nothing to do.
    os::Replacement& Replacement() noexcept { return replacement_; }
    // "Cannot open file "%s". %s" and "Cannot create file "%s". %s" for a
    // file and an error code, and the open error for a backup beside the
    // file that no longer fits it (os::kBackupMismatch).
    static String OpenErrorMessage(const String& fileName, os::ErrorCode code);
    static String BackupMismatchMessage(const String& fileName, const String& backup);
    static String CreateErrorMessage(const String& fileName, os::ErrorCode code);

private:
    enum class Use { kReading, kWriting, kRewriting };
    Use use_;
    bool written_ = false;  // rewriting: the new content has begun
    os::File file_;
    os::Replacement replacement_;
    os::FileStamp stamp_;
    os::ContentDigest digest_;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
};

// A list of lines. Text joins every line followed by LineBreak; assigning
// Text splits at CR, LF or CR LF, a break at the very end adding no line.
class TStrings {
public:
    virtual ~TStrings() = default;

    virtual int Count() const = 0;
    virtual String Get(int index) const = 0;
    virtual void Clear() = 0;
    virtual int Add(std::u16string_view line) = 0;
    String operator[](int index) const { return Get(index); }
    // Strings[index] := line. Here by what every list has: all its lines again.
    virtual void Put(int index, std::u16string_view line);

    // Redrawing of a list shown on screen is off between the two.
    void BeginUpdate();
    void EndUpdate();

    // The lines of source in place of these, each whole: a line that holds
    // a line break stays one line.
    void Assign(const TStrings& source);

    String LineBreak = u"\r\n";

    String GetText() const;
    virtual void SetText(String text);

    // The class library's own way to a file. The conversion reads and
    // writes each playlist on one hold of it instead (fmOpenReadWrite),
    // through the streams; these stay as the library has them.
    void LoadFromFile(const String& fileName);
    virtual void LoadFromStream(TStream& stream);
    void SaveToFile(const String& fileName, TEncoding* encoding);
    virtual void SaveToStream(TStream& stream, TEncoding* encoding) const;

protected:
    virtual void SetUpdateState(bool /*updating*/) {}

private:
    int updateCount_ = 0;
};

// The line list: lines held as UTF-8 in one block, so a file read whole
// becomes its lines without a copy per line, at about a byte a character; a
// line of ASCII is written out as it is held.
class TStringList : public TStrings {
public:
    int Count() const override { return static_cast<int>(lines_.size()); }
    String Get(int index) const override;
    void Clear() override;
    int Add(std::u16string_view line) override;
    void Put(int index, std::u16string_view line) override;
    void SetText(String text) override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream, TEncoding* encoding) const override;

    // Bytes that are not kept as they stand are decoded this many at a
    // time, each piece split into lines while it is still in the cache.
    static constexpr std::size_t kDecodePiece = std::size_t{1} << 20;
    // What is saved goes out this many bytes at a time (a block that stays
    // in the cache while it fills), but for runs of held lines of kHeldRun
    // bytes and more, written from where they stand.
    static constexpr std::size_t kWriteBlock = std::size_t{256} << 10;
    static constexpr std::size_t kHeldRun = std::size_t{64} << 10;
    // A list of this many bytes and more is encoded on several threads, a
    // piece of kDecodePiece bytes each, and written in order by the caller's.
    static constexpr std::size_t kPiecesAtLeast = 4 * kDecodePiece;

private:
    // A line: where it starts in the block and its length in bytes, with
    // kAsciiFlag where all of them are below 0x80.
    static constexpr std::size_t kAsciiFlag = ~(SIZE_MAX >> 1);
    struct Span {
        std::size_t offset;
        std::size_t length;
    };
    static std::size_t LengthOf(const Span& span) { return span.length & ~kAsciiFlag; }
    static bool IsAscii(const Span& span) { return (span.length & kAsciiFlag) != 0; }
    static Span SpanOf(std::size_t offset, std::size_t length, bool ascii) {
        return {offset, length | (ascii ? kAsciiFlag : 0)};
    }
    using Spans = std::vector<Span, os::LargeAllocator<Span>>;
    // What a line splitter calls for each line, to hold it in lines.
    static auto AddTo(Spans& lines) {
        return [&lines](std::size_t start, std::size_t length, bool ascii) {
            lines.push_back(SpanOf(start, length, ascii));
        };
    }

    const Span& At(int index) const;
    // The line's bytes at the end of the pool, grown where needed.
    Span Store(std::u16string_view line);
    // The bytes of block from start to length become the lines, where they
    // stand; with check, only if they are well-formed UTF-8 (else false, and
    // block is left as it was).
    bool Adopt(os::LargeBlock<std::uint8_t>& block, std::size_t start, std::size_t length,
               const codepages::Codec* check);
    // The same on several threads, a piece each; kNotInPieces where the
    // bytes do not split so (block then left as it was).
    enum class Adopted { kAdopted, kMalformed, kNotInPieces };
    Adopted AdoptInPieces(os::LargeBlock<std::uint8_t>& block, std::size_t start, std::size_t length,
                          const codepages::Codec* check, unsigned workers);
    void Decode(const TEncoding& encoding, const std::uint8_t* bytes, std::size_t count);
    void Hold(os::LargeBlock<std::uint8_t> block, std::size_t length, Spans lines, std::size_t asRead);
    // The ASCII lines from first on that stand one after another in the
    // block, each followed by lineBreak: how many, and their bytes with the breaks.
    struct Run {
        std::size_t lines;
        std::size_t bytes;
    };
    Run HeldRun(std::size_t first, std::size_t last, const TBytes& lineBreak) const;
    // What a save writes every line with.
    struct Saving;
    // Lines first to last (not included) into out, as Saving says.
    template <class Out>
    void PutLines(Out& out, std::size_t first, std::size_t last, const Saving& saving) const;
    // Where the piece after the line first ends: a line whose bytes start
    // kDecodePiece or more past first's, or the end.
    std::size_t PieceEnd(std::size_t first) const;
    // Each piece's first line, then the number of lines.
    std::vector<std::size_t> PieceStarts() const;
    // The pool's bytes from from to to, where they are a file's mapped ones,
    // given back: read again from its cache if asked for once more.
    void LetGo(std::size_t from, std::size_t to) const;
    void SaveInPieces(TStream& stream, const Saving& saving, unsigned workers) const;
    // The codec the lines are to be written by: the one that codec's survey
    // of them names (see codepages::Codec::survey), or codec itself.
    const codepages::Codec& Told(const codepages::Codec& codec) const;
    bool BreakAt(std::size_t at, const TBytes& lineBreak) const;

    os::LargeBlock<std::uint8_t> pool_;
    std::size_t poolSize_ = 0;
    std::size_t poolCapacity_ = 0;
    // The pool's bytes up to here stand as they were read (never written),
    // so a file's mapping may let go of them (see os::ReleaseMapped).
    std::size_t asRead_ = 0;
    Spans lines_;
};
