// The archive reader's message table: the texts of its notices, questions and exceptions.
//
//   throw EUserCanceled(LoadZipMessage(msgUserAborted));             // "User Aborted Operation"
//   throw EListError(FormatZipMessage(msgIndexOutOfRange, index));   // "Index 7 is out of range"
//
// The texts are kept in the program, letter for letter, trailing blanks included; a text is
// looked up only when it is raised or shown.
#pragma once

#include <cstdint>
#include <string>

enum TZipMessageId : int32_t {
  msgOpenZipTitle = 176,        // "Open a Zip File"
  msgOpenZipFilter = 177,       // the archive-name dialog's filter
  msgCanceledDestDir = 178,
  msgIndexOutOfRange = 179,     // has "%d"
  msgCanceledNewDisk = 180,
  msgUserAborted = 181,
  msgIncompleteZip = 182,
  msgNotAZip = 183,
  msgInsertDisk = 184,          // "Please insert disk " + n + msgOfMultiDiskSet
  msgOfMultiDiskSet = 185,
  msgCanceledZipName = 186,
  msgCanceledZipOperation = 187,
  msgSelectNewName = 188,
  msgZipFilesFilter = 189,
  msgSeekError = 190,
  msgInvalidSeekOrigin = 191,   // has "%d"
  msgPutbackOverflow = 192,
  msgInflateOutOfMemory = 193,
  msgPrematureEnd = 194,
  msgReplaceExisting = 195,     // "Replace existing file " + name + "?"
  msgFileExistsAlert = 196,
  msgUnknownMethod = 197,
  msgZipError = 198,
  msgLargerThanUncompressed = 199,
  msgCouldNotCopy = 202,
  msgError = 203,
  msgNoRoomForArchive = 204,
  msgCantCreateConfig = 205,
  msgErrorWritingConfig = 206,
  msgCantWriteUCF = 207,
};

// The text of message id; empty for an id the table does not hold.
std::string LoadZipMessage(int32_t id);
// The text with its "%d" replaced by value in decimal.
std::string FormatZipMessage(int32_t id, int64_t value);
