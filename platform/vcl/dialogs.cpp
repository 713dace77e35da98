/*
 * Provides message boxes and the file-open dialog on top of Qt widgets, using Windows-style flags,
 * answers and filter strings. Small translators turn flags into Qt buttons and icons and the
 * clicked button back into an ID, and ShowQtBox joins them once InstallQtMessageBoxes has
 * registered it. Both kinds of dialog check that they run on the GUI thread of a QApplication and
 * otherwise answer without showing anything. A process-wide hook, guarded by a mutex, can take the
 * place of the open dialog.
 */
#include "platform/vcl/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/rtl/message_box.h"
#include "platform/vcl/forms.h"

namespace {

// The default button's index sits in bits 8 to 11 of the flags.
constexpr uint32_t kDefaultButtonMask = 0xF00;

// The buttons of each box type, in the order Windows lays them out.
std::vector<QMessageBox::StandardButton> ButtonOrder(uint32_t flags) {
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return {QMessageBox::Ok, QMessageBox::Cancel};
    case MB_ABORTRETRYIGNORE: return {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
    case MB_YESNOCANCEL: return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    case MB_YESNO: return {QMessageBox::Yes, QMessageBox::No};
    case MB_RETRYCANCEL: return {QMessageBox::Retry, QMessageBox::Cancel};
    default: return {QMessageBox::Ok};
  }
}

// The cast fails for a null instance and for a plain QCoreApplication, which cannot show widgets,
// so both count as no GUI.
bool OnGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return qobject_cast<QApplication*>(app) && QThread::currentThread() == app->thread();
}

// Room that a window manager's title bar takes beside the title: the window's icon and its
// close, maximise and minimise buttons, with some spare for a bolder title font.
constexpr int kTitleBarButtonsWidth = 160;

int ShowQtBox(const std::string& text, const std::string& caption, uint32_t flags) {
  if (!OnGuiThread()) {
    // No widgets off the GUI thread: the box is answered as a headless one would be.
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return SafeMessageBoxAnswer(flags);
  }
  QMessageBox box(MessageBoxIcon(flags), QString::fromStdString(caption), QString::fromStdString(text),
                  MessageBoxButtons(flags));
  box.setDefaultButton(MessageBoxDefaultButton(flags));
  // The box sizes itself by its text alone; a short text would cut its own title, so the box is
  // kept as wide as the title and the frame's buttons beside it.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    const int title = QFontMetrics(box.font()).horizontalAdvance(box.windowTitle());
    // The spacer fills a new row across all columns, has no height and belongs to the grid. A
    // title 200 pixels wide asks for at least 360.
    grid->addItem(new QSpacerItem(title + kTitleBarButtonsWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  box.exec();
  // Null when the box was closed without a button; MessageBoxAnswer then falls back to the safe
  // answer for these flags.
  QAbstractButton* clicked = box.clickedButton();
  return MessageBoxAnswer(clicked ? box.standardButton(clicked) : QMessageBox::NoButton, flags);
}

// A static inside a function is built on first use, and thread-safely, so a hook can be set even
// while other globals are still being initialised.
std::mutex& HookMutex() {
  static std::mutex m;
  return m;
}

TOpenDialogHook& DialogHook() {
  static TOpenDialogHook hook;
  return hook;
}

// Keeps empty parts, so positions stay meaningful: "a||b" gives "a", "" and "b". Empty text gives
// one empty part, so the result has at least one element.
std::vector<std::string> SplitOn(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == separator) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

}  // namespace

QMessageBox::StandardButtons MessageBoxButtons(uint32_t flags) {
  QMessageBox::StandardButtons buttons;
  for (QMessageBox::StandardButton b : ButtonOrder(flags)) buttons |= b;
  return buttons;
}

// An index of 1 with MB_YESNO picks No. An index past the last button, such as 2 with MB_YESNO,
// falls back to the first, here Yes.
QMessageBox::StandardButton MessageBoxDefaultButton(uint32_t flags) {
  const std::vector<QMessageBox::StandardButton> order = ButtonOrder(flags);
  const size_t index = (flags & kDefaultButtonMask) >> 8;
  return index < order.size() ? order[index] : order.front();
}

QMessageBox::Icon MessageBoxIcon(uint32_t flags) {
  switch (flags & MB_ICONMASK) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

int MessageBoxAnswer(QMessageBox::StandardButton button, uint32_t flags) {
  switch (button) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Abort: return IDABORT;
    case QMessageBox::Retry: return IDRETRY;
    case QMessageBox::Ignore: return IDIGNORE;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return SafeMessageBoxAnswer(flags);
  }
}

void InstallQtMessageBoxes() { SetMessageBoxHook(ShowQtBox); }

// Application must exist by now, as its title becomes the caption.
void ShowMessage(const std::string& text) { MessageBox(text, Application->Title(), MB_OK); }

QString FilterToQt(const std::string& filter) {
  if (filter.empty()) return QString();
  const std::vector<std::string> parts = SplitOn(filter, '|');
  QStringList filters;
  for (size_t i = 0; i < parts.size(); i += 2) {
    const std::string& name = parts[i];
    const std::string masks = i + 1 < parts.size() ? parts[i + 1] : std::string();
    QStringList patterns;
    for (const std::string& mask : SplitOn(masks, ';')) {
      if (mask.empty()) continue;
      // "*.*" means every file, also those without a dot in their name.
      patterns << (mask == "*.*" ? QStringLiteral("*") : QString::fromStdString(mask));
    }
    if (patterns.isEmpty()) patterns << QStringLiteral("*");
    filters << QString::fromStdString(name) + " (" + patterns.join(' ') + ")";
  }
  return filters.join(";;");
}

void SetOpenDialogHook(TOpenDialogHook hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  DialogHook() = std::move(hook);
}

TOpenDialog::TOpenDialog(TComponent* owner) : TComponent(owner) {}

// Fills in the fields only when the user accepts; on cancel the file name and filter index keep
// their old values.
bool TOpenDialog::Execute() {
  TOpenDialogHook hook;
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    // The hook is copied under the lock and called after it is released, so a hook that itself
    // calls SetOpenDialogHook does not deadlock.
    hook = DialogHook();
  }
  if (hook) return hook(*this);
  if (!OnGuiThread()) return false;

  QFileDialog dialog(nullptr, QString::fromStdString(FTitle), QString::fromStdString(FInitialDir));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  const QString filters = FilterToQt(FFilter);
  if (!filters.isEmpty()) {
    const QStringList list = filters.split(";;");
    dialog.setNameFilters(list);
    // FFilterIndex counts from 1 and the list from 0. An index out of range leaves Qt's own choice
    // of filter.
    if (FFilterIndex >= 1 && FFilterIndex <= list.size()) dialog.selectNameFilter(list[FFilterIndex - 1]);
  }
  std::string suffix = FDefaultExt;
  // Both ".txt" and "txt" are accepted as the default extension.
  if (!suffix.empty() && suffix.front() == '.') suffix.erase(0, 1);
  dialog.setDefaultSuffix(QString::fromStdString(suffix));
  if (!FFileName.empty()) dialog.selectFile(QString::fromStdString(FFileName));
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  FFileName = chosen.front().toStdString();
  // Turns the filter in use at the end back into a 1-based index, so the next Execute starts with
  // it.
  const int index = dialog.nameFilters().indexOf(dialog.selectedNameFilter());
  if (index >= 0) FFilterIndex = index + 1;
  return true;
}
