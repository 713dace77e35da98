#include "app/locale_edition.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/app_paths.h"
#include "app/main_form.h"
#include "lang/language_file.h"
#include "platform/rtl/code_page.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/files.h"
#include "platform/shell/locale_info.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/strings.h"

const char* const kProductPageUrl = "https://www.vantro-reader.example/pdf/";
const char* const kProfessionalPageUrl = "https://www.vantro-reader.example/pdf/professional/";
const char* const kProfessionalIndexUrl =
    "https://www.vantro-reader.example/pdf/professional/index.html";

namespace {

struct TLinkSettings {
  const char* HomePage;
  const char* CreditLine;
  const char* Contact;
  const char* ProductPage;
  const char* ShareOnlineHelp;
};

const TLinkSettings kStandardLinks = {
    "https://www.vantro-reader.example/",
    "Visit www.vantro-reader.example",
    "https://www.vantro-reader.example/contact/",
    kProductPageUrl,
    "https://www.vantro-reader.example/help/share-online/",
};

const TLinkSettings kChineseLinks = {
    "https://cn.vantro-reader.example/",
    "Vantro China - cn.vantro-reader.example",
    "https://cn.vantro-reader.example/buy/",
    "https://cn.vantro-reader.example/",
    "https://cn.vantro-reader.example/help/",
};

const char* const kUploadOnlineHelp = "https://www.vantro-reader.example/help/upload/";

// Copies all five links at once so that two editions never mix. UploadOnlineHelpUrl is not part of
// the set and keeps its value.
void UseLinks(const TLinkSettings& links) {
  HomePageUrl = links.HomePage;
  CreditLineText = links.CreditLine;
  ContactUrl = links.Contact;
  ProductPageUrl = links.ProductPage;
  ShareOnlineHelpUrl = links.ShareOnlineHelp;
}

// The Chinese language file, one row per line: a section header (no value) or a key and its
// value. Kept here in UTF-8 so that it can be read and reviewed; it is written in code page 936.
struct TLanguageLine {
  const char* Key;
  const char* Value;  // nullptr: Key is a section header
};

constexpr TLanguageLine kChineseLines[] = {
    {"[Font]", nullptr},
    {"Name", "Tahoma"},
    {"Size", "8"},
    {"CharSet", "Default"},
    {"[FrameStartup1]", nullptr},
    {"Label18.Caption", "Vantro Reader"},
    {"Label17.Caption", "Vantro China - cn.vantro-reader.example"},
    {"Label16.Caption", "主页"},
    {"Label2.Caption", "本阅读器可以打开由 Vantro PDF 标准版或专业版制作的 *.ovx 和 *.zip 文件"},
    {"LbOpen.Caption", "打开..."},
    {"lbRtPJ.Caption", "示例1..."},
    {"Label1.Caption", "最近打开的书"},
    {"Label13.Caption", "技术支持"},
    {"Label14.Caption", "联系我们"},
    {"Label19.Caption", "关于"},
    {"Label5.Caption", "获取 Vantro PDF"},
    {"Label3.Visible", "false"},
    {"Label3.Caption", "获取 Vantro PDF 专业版"},
    {"[frmAbout]", nullptr},
    {".Caption", "关于"},
    {"lblURL.Caption", "cn.vantro-reader.example"},
    {"lCopyright.Caption", "版权所有 Vantro 中国"},
    {"lVersion.Caption", "版本："},
    {"lblVersion.Caption", "1.0.0"},
    {"lblUnReg.Caption",
     "Vantro Reader 是一款免费的电子书阅读器，可以阅读用 Vantro 工具制作的电子书（*.ovx 和 "
     "*.zip），无需另外安装播放器。"},
    {"Label5.Caption", ""},
    {"Label3.Caption", ""},
    {"Label1.Caption", ""},
    {"Label2.Caption", ""},
    {"bQuit.Caption", "退出"},
    {"[frmMain]", nullptr},
    {".Caption", "Vantro Reader"},
    {"File1.Caption", "文件(&F)"},
    {"Recent1.Caption", "最近打开的文件"},
    {"Exit1.Caption", "退出(&X)"},
    {"Options1.Caption", "选项(&O)"},
    {"FlashLanguage1.Caption", "全屏(&F)"},
    {"ExitFullscreen1.Caption", "退出全屏(&E)"},
    {"Help1.Caption", "帮助(&H)"},
    {"Help2.Caption", "联系我们(&C)"},
    {"About1.Caption", "关于(&A)"},
    {"actOpen.Caption", "打开(&O)"},
    {"actClose.Caption", "关闭(&C)"},
};

// Keys are lined up: a blank, then tabs up to the column of the "=".
constexpr size_t kValueColumn = 32;

std::string LanguageLine(const TLanguageLine& line) {
  std::string text = line.Key;
  if (line.Value == nullptr) return text;
  text += ' ';
  // Each tab moves to the next multiple of 8. "Name" and its blank end at column 5 and take four
  // tabs (8, 16, 24, 32); "Label18.Caption" ends at 16 and takes two. A key of 31 or more
  // characters gets the blank alone.
  for (size_t column = text.size(); column < kValueColumn; column = (column / 8 + 1) * 8) {
    text += '\t';
  }
  return text + "=" + line.Value;
}

std::string BuildLanguageText() {
  std::string text;
  for (const TLanguageLine& line : kChineseLines) {
    if (!text.empty()) text += "\r\n";
    text += LanguageLine(line);
  }
  // Converted after assembly, so the padding is counted on the UTF-8 table text. The result is no
  // longer UTF-8 and must not be treated as such.
  return Utf8ToCodePage(text, 936);
}

// Gives failures one exception type and names the target path, not the temporary one. It never
// returns, so callers need no exit path after it.
[[noreturn]] void CannotCreate(const std::string& path, const std::string& why) {
  throw EFCreateError("Cannot create file \"" + path + "\". " + why);
}

// The folder must be a real folder (not a link) of this user that nobody else can write to:
// otherwise someone else could swap the file between our write and its reading.
void CheckPrivateFolder(const std::string& path, const std::string& folder) {
  struct stat info;
  // lstat describes a link itself instead of its target, so a link to a folder fails the S_ISDIR
  // test below.
  if (lstat(folder.c_str(), &info) != 0) CannotCreate(path, std::strerror(errno));
  // Mode 0700 or 0755 passes; 0775 is refused because its group write bit is set.
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    CannotCreate(path, "The folder is not a private folder of this user.");
  }
}

// One write call may take only part of the bytes, so done marks where the next one resumes. A call
// interrupted by a signal is repeated.
void WriteAll(int handle, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(handle, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 sets no errno, so it is reported as a full disk instead of with a stale code.
    if (n <= 0) throw EWriteError(std::strerror(n < 0 ? errno : ENOSPC));
    done += static_cast<size_t>(n);
  }
}

}  // namespace

// These strings are built during start-up, so static initialisers in other source files cannot
// count on them being filled.
std::string HomePageUrl = kStandardLinks.HomePage;
std::string CreditLineText = kStandardLinks.CreditLine;
std::string ContactUrl = kStandardLinks.Contact;
std::string ProductPageUrl = kStandardLinks.ProductPage;
std::string ShareOnlineHelpUrl = kStandardLinks.ShareOnlineHelp;
std::string UploadOnlineHelpUrl = kUploadOnlineHelp;
std::string LanguageFileName;

std::string GetLocaleString(int32_t info_type) {
  switch (info_type) {
    case LOCALE_SABBREVLANGNAME: return LocaleAbbrevLanguageName();
    default: return std::string();
  }
}

const std::string& DefaultLanguageText() {
  // Built on the first call and kept until exit, so the returned reference stays valid and later
  // calls do no conversion.
  static const std::string text = BuildLanguageText();
  return text;
}

void UseChineseLinkSettings() { UseLinks(kChineseLinks); }

void UseStandardEdition() {
  UseLinks(kStandardLinks);
  Application->UseQtTranslation("");
  UploadOnlineHelpUrl = kUploadOnlineHelp;
  LanguageFileName.clear();
}

void WriteLanguageFile(const std::string& path) {
  TStringList lines;
  lines.SetText(DefaultLanguageText());
  const std::string bytes = lines.Text();

  std::string folder = ExtractFileDir(path);
  // A bare file name has no folder part; without this the temporary file would be created in the
  // root folder.
  if (folder.empty()) folder = ".";
  CheckPrivateFolder(path, folder);
  // A new file renamed over the old one: a link at the path is replaced, never followed, and a
  // failed write leaves no half-written file behind.
  std::string temp = folder + "/.cn.lng.XXXXXX";
  // mkstemp replaces the six X characters in place, so it needs a writable buffer ending in NUL.
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int handle = mkstemp(name.data());
  if (handle < 0) CannotCreate(path, std::strerror(errno));
  temp = name.data();
  try {
    WriteAll(handle, bytes);
  } catch (const Exception& error) {
    // The handle and the partial file are released first, because CannotCreate leaves by throwing.
    close(handle);
    unlink(temp.c_str());
    CannotCreate(path, error.Message());
  }
  // mkstemp creates the file readable by its owner only. Widening the mode before the rename means
  // the final name appears with its final permissions.
  fchmod(handle, 0644);
  // A delayed write error may surface only at close, and then the rename is skipped and the old
  // file stays. Both names are in one folder, so the rename replaces the target in a single step.
  if (close(handle) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
    // Saved before unlink, which could overwrite errno.
    const std::string why = std::strerror(errno);
    unlink(temp.c_str());
    CannotCreate(path, why);
  }
}

void TfrmMain::ApplyLocaleEdition() {
  LanguageFileName.clear();
  if (GetLocaleString(LOCALE_SABBREVLANGNAME) != "CHS") return;
  UseChineseLinkSettings();
  // Qt's own texts (the file dialog, the message boxes' buttons) follow the edition.
  Application->UseQtTranslation("zh_CN");
  LanguageFileName = GetTempDirectory() + "daroderar/cn.lng";
  ForceDirectories(GetTempDirectory() + "daroderar");
  WriteLanguageFile(LanguageFileName);
  LoadLanguageFile(this, LanguageFileName);
}
