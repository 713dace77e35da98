// The archive reader's exception family.
//
//   try { reader.ReadDirectory(); }
//   catch (const EBadZipFile& e) { ... }          // directory unreadable, recovery impossible
//   catch (const ETorvexException& e) { ... }     // any other failure of the reader itself
//
// No class carries data beyond its message; the texts come from the message table
// (archive/zip_messages.h) or are fixed where they are raised.
#pragma once

#include "platform/rtl/exceptions.h"

// The common base of the reader's own failures; never raised directly.
RTL_DECLARE_EXCEPTION(ETorvexException, Exception);

RTL_DECLARE_EXCEPTION(EBadZipFile, ETorvexException);
RTL_DECLARE_EXCEPTION(EIncompleteZip, ETorvexException);
RTL_DECLARE_EXCEPTION(ENotAZipFile, ETorvexException);
RTL_DECLARE_EXCEPTION(EFatalUnzipError, ETorvexException);
RTL_DECLARE_EXCEPTION(EUserCanceled, ETorvexException);
RTL_DECLARE_EXCEPTION(EBiggerThanUncompressed, ETorvexException);
RTL_DECLARE_EXCEPTION(ECantWriteUCF, ETorvexException);
RTL_DECLARE_EXCEPTION(ECanceledUnzipToBuffer, ETorvexException);
// An operation started on a reader that is already inside one (from a handler run by the
// message pump): refused, since the outer operation still uses the directory and buffers.
RTL_DECLARE_EXCEPTION(EReaderBusy, ETorvexException);

// The base of the decompression library's errors; never raised directly.
RTL_DECLARE_EXCEPTION(EZLibError, Exception);
RTL_DECLARE_EXCEPTION(EZCompressionError, EZLibError);
