// Writes a fixed set of damaged and unusual archives into a folder, for directory_dump to read
// before and after a change to the directory reader: the same folder gives the same bytes on
// every run.
//
//   damaged_archives /tmp/damaged && directory_dump /tmp/damaged > before.txt
//
// The set: a directory cut short, a wrong directory offset, no end record, two records naming
// one local header, a reversed directory, a large directory (20,000 entries) with Zip64,
// Unicode-path and AES fields, OEM and broken UTF-8 names, comments and impossible dates.
#include <cstdio>
#include <string>
#include <utility>

#include "tests/support/archive_writer.h"

using namespace ziptest;

namespace {

// A small sound archive of a few folders and files, some deflated, with comments.
ArchiveWriter SmallArchive() {
  ArchiveWriter w;
  w.Add("book.swf", std::string(3000, 'S'), 8);
  w.Add("pages/", "");
  w.Add("pages/p1.jpg", std::string(700, 'a'));
  Entry& p2 = w.Add("pages/p2.jpg", std::string(5000, 'b'), 8);
  p2.Comment = "second page";
  w.Add("pages/thumbs/t1.png", std::string(90, 'c'));
  w.Add("pages.xml", "<pages><p>1</p><p>2</p></pages>", 8);
  w.End().Comment = "a book";
  return w;
}

void Write(const std::string& folder, const std::string& name, const Bytes& bytes) {
  WriteFile(folder + "/" + name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: damaged_archives <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];

  {
    ArchiveWriter w = SmallArchive();
    Write(folder, "sound.zip", w.Build());
  }
  {
    // The directory cut in its third record; the end record gone with it.
    ArchiveWriter w = SmallArchive();
    Bytes zip = w.Build();
    Truncate(zip, w.Offsets().Central[2] + 20);
    Write(folder, "cut-directory.zip", zip);
  }
  {
    // The directory cut in its third record, the end record kept behind it.
    ArchiveWriter w = SmallArchive();
    Bytes zip = w.Build();
    const Bytes end = zip.substr(w.Offsets().End);
    zip.resize(w.Offsets().Central[2] + 20);
    zip += end;
    Write(folder, "cut-directory-with-end.zip", zip);
  }
  {
    ArchiveWriter w = SmallArchive();
    Bytes zip = w.Build();
    PatchLE32(zip, w.Offsets().End + 16, static_cast<uint32_t>(w.Offsets().CentralStart + 7));
    Write(folder, "wrong-directory-offset.zip", zip);
  }
  {
    ArchiveWriter w = SmallArchive();
    Bytes zip = w.Build();
    PatchLE32(zip, w.Offsets().End + 16, 0x7FFFFFF0);
    Write(folder, "directory-offset-past-end.zip", zip);
  }
  {
    ArchiveWriter w = SmallArchive();
    w.End().WriteEnd = false;
    Write(folder, "no-end-record.zip", w.Build());
  }
  {
    // The fourth record points at the second entry's local header.
    ArchiveWriter w = SmallArchive();
    Bytes zip = w.Build();
    PatchLE32(zip, w.Offsets().Central[3] + 42, static_cast<uint32_t>(w.Offsets().Local[1]));
    Write(folder, "two-records-one-header.zip", zip);
  }
  {
    // The directory lists the entries last first.
    ArchiveWriter w = SmallArchive();
    Bytes zip = w.Build();
    const ArchiveOffsets& o = w.Offsets();
    Bytes reversed;
    for (size_t i = o.Central.size(); i-- > 0;) {
      const uint64_t end = i + 1 < o.Central.size() ? o.Central[i + 1] : o.CentralStart + o.CentralSize;
      reversed += zip.substr(o.Central[i], end - o.Central[i]);
    }
    zip.replace(o.CentralStart, o.CentralSize, reversed);
    Write(folder, "reversed-directory.zip", zip);
  }
  {
    // Many entries with every extension field, some names in other encodings, and a few
    // entries whose fields are damaged.
    ArchiveWriter w;
    for (int i = 0; i < 20000; ++i) {
      const std::string index = std::to_string(i);
      Entry& e = w.Add("pages/" + std::to_string(i % 37) + "/p" + index + ".jpg",
                       std::string(static_cast<size_t>(i % 50), static_cast<char>('a' + i % 26)));
      e.DosTime = MakeDosDateTime(1980 + i % 50, 1 + i % 12, 1 + i % 28, i % 24, i % 60, i % 60);
      switch (i % 11) {
        case 0:
          e.Zip64 = true;
          break;
        case 1:
          e.CentralExtra = UnicodePathExtra("seiten/\xE9t\xC3\xA9/p" + index, 0x12345678);
          break;
        case 2:
          e.CentralExtra = AesExtra(static_cast<uint8_t>(1 + i % 3), 8);
          e.Central.Method = 99;
          e.Central.Flags = 1;
          break;
        case 3:
          e.Central.Name = "alt/\x81\x82\xA0" + index + ".txt";  // OEM bytes
          break;
        case 4:
          e.Central.Name = "bad/\xC0\xAF" + index + "\xED\xA0\x80.txt";  // overlong, surrogate
          e.Central.Flags = 0x0800;
          break;
        case 5:
          e.Comment = "comment " + index;
          break;
        case 6:
          e.Central.DosTime = 0xFFFFFFFF - static_cast<uint32_t>(i);  // no real date
          break;
        case 7:
          e.Central.Name = "/root\\mixed//" + index;
          break;
        case 8:
          e.CentralExtra = ExtraField(0x5455, "\x01\x02\x03") + ExtraField(0x0001, "\x01");
          break;
        case 9:
          e.Central.VersionMadeBy = static_cast<uint16_t>(0x0B00 | (i & 0xFF));
          e.Central.Name = "ntfs\\\x8E" + index;
          break;
        default:
          break;
      }
    }
    w.End().Comment = "twenty thousand";
    Bytes zip = w.Build();
    Write(folder, "large-mixed.zip", zip);
    // The same with its directory cut in the middle and its end record kept.
    const ArchiveOffsets& o = w.Offsets();
    const Bytes end = zip.substr(o.End);
    Bytes cut = zip.substr(0, o.Central[10001] + 30);
    cut += end;
    Write(folder, "large-mixed-cut.zip", cut);
    // And with a record whose extra length runs into the next record.
    Bytes overrun = zip;
    PatchLE16(overrun, o.Central[500] + 30, 200);
    Write(folder, "large-mixed-extra-overrun.zip", overrun);
  }
  {
    // Zip64 end records with markers.
    ArchiveWriter w = SmallArchive();
    w.End().Zip64 = true;
    w.End().Markers = true;
    Write(folder, "zip64-end.zip", w.Build());
  }
  return 0;
}
