/*
 * Keeps the message texts in a constant table and finds them by a linear search on the id; the
 * formatting function gets its text through the plain lookup, so both treat an unknown id alike.
 */
#include "archive/zip_messages.h"

namespace {

struct TMessageText {
  int32_t Id;
  const char* Text;
};

// Rows are matched by Id, not by position, so their order is free and gaps are allowed; if an id
// appeared twice, the first row would win.
constexpr TMessageText kMessages[] = {
    {msgOpenZipTitle, "Open a Zip File"},
    {msgOpenZipFilter,
     "Zip Files (*.ZIP)|*.zip|SFX Files (*.EXE)|*.exe|Jar Files (*.JAR)|*.jar|All Files (*.*)|*.*"},
    {msgCanceledDestDir, "User canceled Set Desination Directory"},
    {msgIndexOutOfRange, "Index %d is out of range"},
    {msgCanceledNewDisk, "User canceled loading new disk"},
    {msgUserAborted, "User Aborted Operation"},
    {msgIncompleteZip, "Incomplete Zip File"},
    {msgNotAZip, "Not a valid zip file!"},
    {msgInsertDisk, "Please insert disk "},
    {msgOfMultiDiskSet, " of the multi-disk set."},
    {msgCanceledZipName, "User canceled setting zip file name."},
    {msgCanceledZipOperation, "User canceled Zip operation"},
    {msgSelectNewName, "Select a new name for the fixed file."},
    {msgZipFilesFilter, "Zip Files (*.ZIP)"},
    {msgSeekError, "Seek error"},
    {msgInvalidSeekOrigin, "Invalid seek origin (%d)"},
    {msgPutbackOverflow, "Putback overflow"},
    {msgInflateOutOfMemory, "*** inflate out of memory ***"},
    {msgPrematureEnd, "Premature end of file reached"},
    {msgReplaceExisting, "Replace existing file "},
    {msgFileExistsAlert, "File Exists Alert"},
    {msgUnknownMethod, "Unknown Compression Method"},
    {msgZipError, "Zip Error"},
    {msgLargerThanUncompressed, "File is larger than uncompressed size!"},
    {msgCouldNotCopy, "Could not copy from "},
    {msgError, "Error"},
    {msgNoRoomForArchive, "Not enough room to write archive"},
    {msgCantCreateConfig, "Cant create zip configuration file"},
    {msgErrorWritingConfig, "Error writing zip configuration file"},
    {msgCantWriteUCF, "Cant write uncompressed file"},
};

}  // namespace

std::string LoadZipMessage(int32_t id) {
  for (const TMessageText& m : kMessages) {
    if (m.Id == id) return m.Text;
  }
  // Ids 200 and 201, for example, have no row, so the loop runs out and the caller gets empty
  // text, not an exception.
  return std::string();
}

std::string FormatZipMessage(int32_t id, int64_t value) {
  std::string text = LoadZipMessage(id);
  // A plain search, not printf formatting, so a 64-bit value needs no matching specifier. For
  // "Index %d is out of range" and 7, at is 6 and those two characters become "7".
  const std::string::size_type at = text.find("%d");
  // Only the first "%d" is replaced; a text without one, or an empty one, is returned unchanged
  // and value is dropped.
  if (at != std::string::npos) text.replace(at, 2, std::to_string(value));
  return text;
}
