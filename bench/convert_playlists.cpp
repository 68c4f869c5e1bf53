// Drives a conversion run from the command line for benchmarks and acceptance
// checks: the arguments are the file list, in order. Silent on success; on a
// failure, the error box's text on stderr and exit code 1. Not installed and
// not a user command: the program itself takes no arguments.
#include <cstdio>
#include <new>
#include <string>

#include "conversion/ConversionRun.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "rtl/System.h"
#include "text/String.h"

namespace {

int Report(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The outer handler also covers running out of memory while the message
    // itself is being made ready.
    try {
        try {
            TStringList fileList;
            // Byte for byte, as the program takes a name: one that is not
            // UTF-8 names its own file.
            for (int i = 1; i < argc; ++i) fileList.Add(StringFromPathBytes(argv[i]));
            ConvertPlaylists(fileList);
        } catch (const Exception& e) {
            return Report(Utf8FromString(ExceptionDisplayText(e.Message())));
        }
    } catch (const std::bad_alloc&) {
        return Report("Out of memory.");
    }
    return 0;
}
