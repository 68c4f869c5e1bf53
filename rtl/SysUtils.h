// Exceptions and text encodings of the class library.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "rtl/System.h"

class Exception : public std::exception {
public:
    // code: the system's error code behind it, where there is one.
    explicit Exception(String message, int code = 0);
    const String& Message() const noexcept { return message_; }
    int ErrorCode() const noexcept { return code_; }
    // The class name as the platform reports it ("EFOpenError").
    virtual const char* ClassName() const noexcept { return "Exception"; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    String message_;
    std::string utf8_;
    int code_;
};

#define PALVORIN_EXCEPTION_CLASS(Name, Base)                              \
    class Name : public Base {                                            \
    public:                                                               \
        using Base::Base;                                                 \
        const char* ClassName() const noexcept override { return #Name; } \
    };

PALVORIN_EXCEPTION_CLASS(EEncodingError, Exception)
PALVORIN_EXCEPTION_CLASS(EOutOfResources, Exception)

// A failure's message as the error box shows it: a full stop is added when
// the text is not empty and its last code unit lies above '.'.
String ExceptionDisplayText(const String& message);

// The OS text for an error code, with trailing blanks, controls and full stops cut.
String SysErrorMessage(int errorCode);

namespace codepages {
struct Codec;
}

// Text encodings. Each kind is made once per process at its first request and
// shared from then on; none changes after it is made.
class TEncoding {
public:
    virtual ~TEncoding() = default;
    TEncoding(const TEncoding&) = delete;
    TEncoding& operator=(const TEncoding&) = delete;

    static TEncoding* Unicode();           // UTF-16 little-endian
    static TEncoding* BigEndianUnicode();  // UTF-16 big-endian
    static TEncoding* UTF8();
    static TEncoding* Default();  // the one code page for unmarked files
    static TEncoding* ASCII();    // US-ASCII, code page 20127

    // Picks the decoder by the byte-order mark at the start of the bytes and
    // returns the mark's length (0 and Default() when there is none).
    static std::size_t GetBufferEncoding(const std::uint8_t* bytes, std::size_t count, TEncoding*& encoding);

    virtual TBytes GetPreamble() const = 0;

    // Decoding: at most MaxCharCount(n) code units come out of n bytes.
    virtual std::size_t MaxCharCount(std::size_t byteCount) const = 0;
    virtual std::size_t Decode(const std::uint8_t* bytes, std::size_t count, char16_t* chars) const = 0;
    String GetString(const std::uint8_t* bytes, std::size_t count) const;

    // Encoding: ByteCount gives exactly what Encode writes, MaxByteCount the
    // most that so many code units can give.
    virtual std::size_t MaxByteCount(std::size_t charCount) const = 0;
    virtual std::size_t ByteCount(std::u16string_view chars) const = 0;
    virtual std::size_t Encode(std::u16string_view chars, std::uint8_t* bytes) const = 0;
    TBytes GetBytes(std::u16string_view chars) const;

protected:
    explicit TEncoding(const codepages::Codec& codec) : codec_(codec) {}

private:
    // The line list holds its text as UTF-8, and reads and writes it by the
    // codec's ways straight between that and the bytes.
    friend class TStringList;
    const codepages::Codec& codec_;
};

class TUnicodeEncoding : public TEncoding {
public:
    TUnicodeEncoding();
    TBytes GetPreamble() const override;
    std::size_t MaxCharCount(std::size_t byteCount) const override;
    std::size_t Decode(const std::uint8_t* bytes, std::size_t count, char16_t* chars) const override;
    std::size_t MaxByteCount(std::size_t charCount) const override;
    std::size_t ByteCount(std::u16string_view chars) const override;
    std::size_t Encode(std::u16string_view chars, std::uint8_t* bytes) const override;

protected:
    explicit TUnicodeEncoding(const codepages::Codec& codec) : TEncoding(codec) {}
};

class TBigEndianUnicodeEncoding : public TUnicodeEncoding {
public:
    TBigEndianUnicodeEncoding();
    TBytes GetPreamble() const override;
    std::size_t Decode(const std::uint8_t* bytes, std::size_t count, char16_t* chars) const override;
    std::size_t Encode(std::u16string_view chars, std::uint8_t* bytes) const override;
};

// A code-page encoding. Known here: 0 (the code page for unmarked files),
// 65001 (UTF-8) and 20127 (US-ASCII); any other raises EEncodingError.
class TMBCSEncoding : public TEncoding {
public:
    explicit TMBCSEncoding(unsigned codePage);
    unsigned CodePage() const noexcept { return codePage_; }
    TBytes GetPreamble() const override;
    std::size_t MaxCharCount(std::size_t byteCount) const override;
    std::size_t Decode(const std::uint8_t* bytes, std::size_t count, char16_t* chars) const override;
    std::size_t MaxByteCount(std::size_t charCount) const override;
    std::size_t ByteCount(std::u16string_view chars) const override;
    std::size_t Encode(std::u16string_view chars, std::uint8_t* bytes) const override;

private:
    unsigned codePage_;
};

class TUTF8Encoding : public TMBCSEncoding {
public:
    TUTF8Encoding() : TMBCSEncoding(65001) {}
    TBytes GetPreamble() const override;
};
