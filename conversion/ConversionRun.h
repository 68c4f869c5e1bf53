// The work behind "Convert": every listed playlist read and written back as
// US-ASCII, in list order, stopping at the first failure.
#pragma once

#include "rtl/Classes.h"

// Reads and rewrites the file at each Path of fileList. A failure leaves as
// the exception of its cause (EFOpenError, EFCreateError, EWriteError...):
// the files before it are converted, those after it untouched.
void ConvertPlaylists(const TStrings& fileList);
