// The sample book and small books for tests, all drawn by our own code.
//
//   // The sample book: "book.swf", "files/config.xml", "ExeConfig.xml" and six page movies.
//   WriteBytesToFile(dir + "/sample.ovx", BuildZipArchive(SampleBookEntries()));
//
//   // A book whose movie asks for files that the archive does not hold, and keeps playing:
//   auto entries = ProbeBookEntries({"files/missing.xml", "../../etc/passwd"});
//
// book.swf reads "files/config.xml" with XML.load: the root <book> gives the title and author,
// each <page src="..."/> names a page movie, which is loaded with loadMovie into the spread (two
// pages side by side). Arrow buttons (and the left and right keys) turn the pages; "Full screen"
// sends fscommand("fullscreen", "true"), "Window" sends fscommand("fullscreen", "false").
#pragma once

#include <string>
#include <vector>

#include "tools/swf_writer.h"
#include "tools/zip_writer.h"

struct TSampleBookInfo {
  std::string title;
  std::string author;
  std::vector<std::string> pages;  // entry names as the movie asks for them
};

// What the sample book's config.xml says.
TSampleBookInfo SampleBookInfo();
std::string SampleConfigXml(const TSampleBookInfo& info);

// The main movie; it needs nothing but the config file to find its pages.
TSwfBytes SampleBookMovie();
// Page movies 0 .. SampleBookInfo().pages.size() - 1.
TSwfBytes SamplePageMovie(size_t index);
std::vector<TZipWriterEntry> SampleBookEntries();

// A movie that loads each URL with XML.load as soon as it starts, shows for each whether it
// arrived, and counts its frames on screen so that one can see it keeps playing.
TSwfBytes ProbeMovie(const std::vector<std::string>& urls);
// A movie that calls fscommand(command, args) in its first frame and then shows a still page.
TSwfBytes FsCommandMovie(const std::string& command, const std::string& args);
// A still page with one line of text.
TSwfBytes PlainMovie(const std::string& caption);

// book.swf is the probe; files/config.xml is there, so the book passes the content check.
std::vector<TZipWriterEntry> ProbeBookEntries(const std::vector<std::string>& urls);
// book.swf and nothing else: a book that the content check refuses.
std::vector<TZipWriterEntry> BookWithoutConfigEntries();
// book.swf calls fscommand at start; files/config.xml is there.
std::vector<TZipWriterEntry> FsCommandBookEntries(const std::string& command, const std::string& args);

std::vector<uint8_t> ToBytes(const std::string& text);
