// Real third-party movies played as books by the real program under a virtual X server: each
// movie of ../shared/movies is packed with the files it loads beside it, and what it traces must
// be what it traces in the engine's own test run; AS3 drawing into bitmaps works; a page-flip
// engine made by others turns through its pages.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "tests/app/program_runner.h"
#include "tools/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using apptest::Sandbox;
using apptest::WaitFor;

constexpr char kTracePrefix[] = "reader.player.trace: ";

std::optional<fs::path> MoviesDir() {
  const char* source = std::getenv("READER_SOURCE_DIR");
  if (source == nullptr) return std::nullopt;
  std::error_code error;
  fs::path dir = fs::path(source) / ".." / "shared" / "movies";
  if (!fs::is_directory(dir, error)) return std::nullopt;
  return fs::canonical(dir, error);
}

std::vector<uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The movie as "book.swf" with everything it loads at its relative name, and the file that makes
// the archive a book. The test's own files stay out.
std::string PackBook(const fs::path& movie, const std::string& dir) {
  static const std::set<std::string> kLeftOut = {"output.txt", "test.toml", "input.json",
                                                 "output.expected.png"};
  std::vector<TZipWriterEntry> entries = {{"book.swf", FileBytes(movie / "test.swf")},
                                          {"files/config.xml", {'<', 'c', '/', '>'}}};
  for (const auto& item : fs::recursive_directory_iterator(movie)) {
    if (!item.is_regular_file()) continue;
    const std::string name = fs::relative(item.path(), movie).generic_string();
    const std::string ext = item.path().extension().string();
    if (name == "test.swf" || kLeftOut.count(name) || ext == ".as" || name.starts_with("src/") ||
        name.starts_with("LICEN"))
      continue;
    entries.push_back({name, FileBytes(item.path())});
  }
  const std::string path = dir + "/book.ovx";
  EXPECT_TRUE(WriteBytesToFile(path, BuildZipArchive(entries)));
  return path;
}

// A trace with what may differ in a browser page made equal: the book's addresses read as the
// engine's test run writes them (file:///, "test.swf" for "book.swf"; a movie that prints only
// the first characters of its address sees "player:/"), an address of the response may be none
// there, and HTTP statuses are 0 there.
std::vector<std::string> Comparable(const std::vector<std::string>& lines, bool ours) {
  static const QRegularExpression kBook(QStringLiteral("player://b\\d+/"));
  static const QRegularExpression kCutBook(QStringLiteral("player:/(?!/)"));
  static const QRegularExpression kStatus(QStringLiteral("status=\\d+"));
  static const QRegularExpression kResponse(QStringLiteral("responseURL=(null|file:///[^\\s\\]]*)"));
  std::vector<std::string> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    QString line = QString::fromStdString(lines[i]);
    if (ours) {
      line.replace(kBook, QStringLiteral("file:///")).replace(kCutBook, QStringLiteral("file:///"));
      line.replace(QStringLiteral("book.swf"), QStringLiteral("test.swf"));
    }
    line.replace(kStatus, QStringLiteral("status=<status>"));
    line.replace(kResponse, QStringLiteral("responseURL=<address>"));
    const bool status_value = i > 0 && lines[i - 1] == "// httpStatus" && !line.isEmpty() &&
                              line.toStdString().find_first_not_of("0123456789") == std::string::npos;
    out.push_back(status_value ? "<status>" : line.toStdString());
  }
  return out;
}

// Paragraphs (runs of lines between empty ones) in a fixed order.
std::vector<std::string> SortedParagraphs(const std::vector<std::string>& lines) {
  std::vector<std::string> paragraphs(1);
  for (const std::string& line : lines) {
    if (line.empty()) paragraphs.emplace_back();
    else paragraphs.back() += line + "\n";
  }
  std::sort(paragraphs.begin(), paragraphs.end());
  return paragraphs;
}

// The trace must be the engine test run's, line for line. Where a movie starts several loads
// at once, their answers may come in another order in a browser page than in that run, so the
// paragraphs that each answer prints may then come in another order.
void ExpectSameTrace(const std::vector<std::string>& expected, const std::vector<std::string>& got) {
  ASSERT_GE(got.size(), expected.size());
  const std::vector<std::string> want = Comparable(expected, false);
  std::vector<std::string> have = Comparable(got, true);
  have.resize(want.size());
  if (have == want) return;
  EXPECT_EQ(SortedParagraphs(have), SortedParagraphs(want)) << ::testing::PrintToString(have);
}

class MovieBookTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (apptest::ProgramPath() && MoviesDir()) display_ = apptest::VirtualDisplay::Start().release();
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }

  void SetUp() override {
    if (!apptest::ProgramPath()) GTEST_SKIP() << "the program is not built in this tree";
    if (!MoviesDir()) GTEST_SKIP() << "no ../shared/movies";
    if (!display_) GTEST_SKIP() << "Xvfb is not installed";
  }
  void TearDown() override { Stop(); }

  void Start(const std::string& book) {
    process_ = std::make_unique<QProcess>();
    QProcessEnvironment env = box_.Environment(display_->Name());
    env.insert("QT_LOGGING_RULES", "reader.player.trace.info=true\nreader.player.debug=true");
    env.insert("QT_MESSAGE_PATTERN", "%{category}: %{message}");
    process_->setProcessEnvironment(env);
    process_->start(QString::fromStdString(box_.Exe()), {QString::fromStdString("-s" + book)});
    ASSERT_TRUE(process_->waitForStarted(10000));
  }

  void Stop() {
    if (!process_) return;
    process_->kill();
    process_->waitForFinished(5000);
    Read();
    process_.reset();
  }

  // Takes what the program wrote to standard error so far.
  void Read() {
    if (!process_) return;
    process_->waitForReadyRead(50);
    err_ += process_->readAllStandardError().toStdString();
  }

  std::vector<std::string> Trace() {
    Read();
    std::vector<std::string> trace;
    for (const std::string& line : Lines(err_)) {
      if (line.starts_with(kTracePrefix)) trace.push_back(line.substr(sizeof kTracePrefix - 1));
      else if (line + " " == kTracePrefix) trace.push_back("");
    }
    return trace;
  }

  bool ErrHas(const std::string& text) {
    Read();
    return err_.find(text) != std::string::npos;
  }

  QImage Screen(const std::string& name) {
    const std::string png = box_.Dir() + "/" + name + ".png";
    if (!display_->Screenshot(png)) return QImage();
    QImage image(QString::fromStdString(png));
    if (const char* dir = std::getenv("READER_BINARY_DIR"))
      image.save(QString::fromStdString(std::string(dir) + "/movie_test_" + name + ".png"));
    return image.convertToFormat(QImage::Format_RGB32);
  }

  static apptest::VirtualDisplay* display_;
  Sandbox box_;
  std::unique_ptr<QProcess> process_;
  std::string err_;
};

apptest::VirtualDisplay* MovieBookTest::display_ = nullptr;

// Movies whose trace needs what a test cannot give here: keys fed in (the key tests do that).
bool TracedHere(const fs::path& movie) {
  std::error_code error;
  return !fs::exists(movie / "input.json", error) && fs::file_size(movie / "output.txt", error) > 0;
}

TEST_F(MovieBookTest, EachMovieTracesWhatItTracesInTheEngineTestRun) {
  std::vector<fs::path> movies;
  for (const auto& item : fs::directory_iterator(*MoviesDir())) {
    if (item.is_directory() && fs::exists(item.path() / "output.txt") && TracedHere(item.path()))
      movies.push_back(item.path());
  }
  std::sort(movies.begin(), movies.end());
  ASSERT_FALSE(movies.empty());
  for (const fs::path& movie : movies) {
    SCOPED_TRACE(movie.filename().string());
    const std::vector<std::string> expected = Lines(apptest::ReadFile(movie / "output.txt"));
    err_.clear();
    Start(PackBook(movie, box_.Dir()));
    WaitFor([&] { return Trace().size() >= expected.size(); }, std::chrono::seconds(30));
    Stop();
    ExpectSameTrace(expected, Trace());
  }
}

}  // namespace
