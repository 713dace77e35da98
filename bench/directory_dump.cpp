// Prints every field of every entry of every archive under a folder, as the reader's directory
// holds them, in each sort mode and each incomplete-archive mode. Two builds that print the
// same text read these archives the same way: the check that a change to how the directory is
// stored or looked up changed nothing it shows.
//
//   directory_dump ../shared/corpus > before.txt
//   ... change, rebuild ...
//   directory_dump ../shared/corpus | cmp - before.txt
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <typeinfo>
#include <vector>

#include "archive/end_record.h"
#include "archive/sorted_zip.h"
#include "archive/zip_header.h"
#include "archive/zip_reader.h"

namespace {

// Two lowercase digits a byte, so names with line breaks or broken encodings stay on one line and
// compare exactly. The unsigned char matters: as a negative char, a byte such as 0xE9 would index
// before the digit table. An empty string gives empty text.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The index counts in the sorted view, and the same i is handed to the reader's path, name and
// comment calls, so one line describes one entry only while both follow the same order.
void DumpEntry(TZipReader& reader, int32_t i) {
  TZipHeaderInfo& e = *reader.SortedEntries()->Entry(i);
  // The raw 32-bit header fields are printed beside the getters' values, so a change in how one is
  // derived from the other shows. Arguments must keep the order of the format string; the 64-bit
  // ones are cast to match %llu.
  std::printf(
      "  [%d] path=%s file=%s dir=%s made=%u need=%u flags=%u method=%u time=%u crc=%08x "
      "csize=%llu usize=%llu c32=%u u32=%u namelen=%u cextra=%u lextra=%u commentlen=%u "
      "disk=%u disk16=%u int=%u ext=%u offset=%llu off32=%u central=%llu strength=%u "
      "oem=%u extraoff=%llu extralen=%u zip64len=%u matched=%d ok=%d selected=%d\n",
      i, Hex(reader.EntryPath(i)).c_str(), Hex(reader.EntryFileName(i)).c_str(),
      Hex(e.Directory()).c_str(), e.VersionMadeBy, e.VersionNeeded, e.GeneralFlags,
      e.CompressionMethod, e.DosDateTime, e.Crc32,
      static_cast<unsigned long long>(e.GetCompressedSize()),
      static_cast<unsigned long long>(e.GetUncompressedSize()), e.CompressedSize32,
      e.UncompressedSize32, e.NameLength, e.CentralExtraLength, e.LocalExtraLength,
      e.FileCommentLength, e.GetDiskNumberStart(), e.DiskNumberStart16, e.InternalAttributes,
      e.ExternalAttributes, static_cast<unsigned long long>(e.GetRelativeOffset()),
      e.RelativeOffset32, static_cast<unsigned long long>(e.CentralRecordOffset),
      e.EncryptionStrength, e.OEMConvert, static_cast<unsigned long long>(e.ExtraBlockOffset),
      e.ExtraBlockLength, e.Zip64FieldLength, e.Matched, e.FileOK, e.Selected);
  // Each extra field is dereferenced only after its Has test. Its line appears only when the field
  // is there, so an entry that gains or loses one changes the text.
  if (e.HasZip64Extra()) {
    const TZip64ExtraField& z = *e.Zip64Extra();
    std::printf("      zip64 u=%llu c=%llu o=%llu d=%u\n",
                static_cast<unsigned long long>(z.UncompressedSize),
                static_cast<unsigned long long>(z.CompressedSize),
                static_cast<unsigned long long>(z.RelativeOffset), z.DiskNumberStart);
  }
  if (e.HasAESExtra()) {
    const TAESExtraField& a = *e.AESExtra();
    std::printf("      aes v=%u s=%u m=%u\n", a.VendorVersion, a.Strength, a.ActualMethod);
  }
  if (e.HasUnicodePathExtra()) {
    const TUnicodePathExtraField& u = *e.UnicodePathExtra();
    std::printf("      upath v=%u crc=%08x size=%u\n", u.Version, u.NameCrc32, u.ExtraSize);
  }
  std::printf("      comment=%s\n", Hex(reader.EntryComment(i)).c_str());
}

// Uses a new reader for each combination, so nothing carries over from one mode to the next. The
// modes are set before ReadDirectory, and the heading is printed outside the try, so an archive
// that raises is still named.
void DumpArchive(const std::string& path, TZipSortMode sort, TIncompleteZipMode incomplete) {
  std::printf("%s sort=%d incomplete=%d\n", path.c_str(), sort, incomplete);
  TZipReader reader(nullptr);
  reader.SetZipName(path);
  reader.SetSortMode(sort);
  reader.SetIncompleteZipMode(incomplete);
  try {
    reader.ReadDirectory();
    const TEndCentral& end = reader.EndRecord();
    std::printf(
        " count=%d improper=%d damaged=%d disks=%d multi=%d current=%d thisdisk=%u "
        "startdisk=%u total=%llu central=%llu comment=%s\n",
        reader.EntryCount(), reader.ImproperArchive(), reader.ArchiveIsDamaged(),
        reader.NumDisks(), reader.MultiMode(), reader.CurrentDisk(), end.GetThisDisk(),
        end.GetStartDisk(), static_cast<unsigned long long>(end.GetTotalEntries()),
        static_cast<unsigned long long>(end.GetCentralOffset()),
        Hex(reader.ArchiveComment()).c_str());
    // The archive order, then the sorted view with every field.
    std::printf(" order");
    // Entries are identified here by local header offset, taken from Entries() and not from the
    // sorted view that DumpEntry uses.
    for (int32_t i = 0; i < reader.EntryCount(); ++i) {
      std::printf(" %llu",
                  static_cast<unsigned long long>(reader.Entries()->Entry(i)->GetRelativeOffset()));
    }
    std::printf("\n");
    for (int32_t i = 0; i < reader.EntryCount(); ++i) DumpEntry(reader, i);
  } catch (const std::exception& error) {
    // An exception is a result to compare, not a reason to stop: what was printed before it stays
    // and the next combination runs. The type name is spelled as the compiler's runtime gives it,
    // so both builds should use the same compiler family.
    std::printf(" raised %s: %s\n", typeid(error).name(), error.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: directory_dump <folder>\n");
    return 2;
  }
  std::vector<std::string> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(argv[1])) {
    const std::string name = item.path().filename().string();
    // These two names are passed over at any depth; every other regular file is tried, archive or
    // not.
    if (item.is_regular_file() && name != "MANIFEST.tsv" && name != "README.md")
      files.push_back(item.path().string());
  }
  // The iterator promises no order, so without the sort two runs could list the same files
  // differently. Paths begin with the argument as typed, so both runs need the same spelling of
  // the folder.
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    for (TIncompleteZipMode incomplete : {izAssumeMulti, izAssumeBad, izAssumeNotAZip}) {
      // Counts in int because a plain enum has no ++; this relies on the sort modes being
      // consecutive from ByName to ByNone.
      for (int sort = ByName; sort <= ByNone; ++sort) {
        DumpArchive(file, static_cast<TZipSortMode>(sort), incomplete);
      }
    }
  }
  return 0;
}
