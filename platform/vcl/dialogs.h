// Dialogs: the file-open dialog and message boxes on Qt.
//
//   InstallQtMessageBoxes();                   // MessageBox() now shows a Qt box
//   TOpenDialog dialog(nullptr);
//   dialog.SetFilter("Books|*.zip;*.ovx|All Files|*.*");
//   dialog.SetDefaultExt(".ovx");
//   if (dialog.Execute()) Open(dialog.FileName());
//
// Tests replace the dialog with SetOpenDialogHook, since a real one waits for the user.
#pragma once

#include <QMessageBox>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/vcl/component.h"

// Makes the process-wide message-box hook show Qt boxes with the Windows buttons and icons, and
// return the Windows answer codes (IDOK, IDYES, ...).
void InstallQtMessageBoxes();
// The Qt buttons, default button and icon for Windows message-box flags.
QMessageBox::StandardButtons MessageBoxButtons(uint32_t flags);
QMessageBox::StandardButton MessageBoxDefaultButton(uint32_t flags);
QMessageBox::Icon MessageBoxIcon(uint32_t flags);
// The Windows answer for a pressed Qt button; a box closed without a button gives the safe answer.
int MessageBoxAnswer(QMessageBox::StandardButton button, uint32_t flags);
// An OK box captioned with the application's title.
void ShowMessage(const std::string& text);

// "Books|*.zip;*.ovx|All Files|*.*" as Qt's name filters: "Books (*.zip *.ovx);;All Files (*)".
QString FilterToQt(const std::string& filter);

class TOpenDialog;
// Answers Execute in place of the Qt dialog: true with FileName set means a file was chosen.
using TOpenDialogHook = std::function<bool(TOpenDialog& dialog)>;
void SetOpenDialogHook(TOpenDialogHook hook);

class TOpenDialog : public TComponent {
  Q_OBJECT
  Q_PROPERTY(std::string DefaultExt READ DefaultExt WRITE SetDefaultExt)
  Q_PROPERTY(std::string FileName READ FileName WRITE SetFileName)
  Q_PROPERTY(std::string Filter READ Filter WRITE SetFilter)
  Q_PROPERTY(int FilterIndex READ FilterIndex WRITE SetFilterIndex)
  Q_PROPERTY(std::string InitialDir READ InitialDir WRITE SetInitialDir)
  Q_PROPERTY(std::string Title READ Title WRITE SetTitle)

 public:
  explicit TOpenDialog(TComponent* owner);

  // Shows the dialog; true when the user chose a file, whose path is then FileName.
  bool Execute();

  // Added to a chosen name that has no extension (with or without its leading dot).
  const std::string& DefaultExt() const { return FDefaultExt; }
  void SetDefaultExt(const std::string& ext) { FDefaultExt = ext; }
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& name) { FFileName = name; }
  const std::string& Filter() const { return FFilter; }
  void SetFilter(const std::string& filter) { FFilter = filter; }
  // 1-based, as the filter pairs are counted.
  int FilterIndex() const { return FFilterIndex; }
  void SetFilterIndex(int index) { FFilterIndex = index; }
  const std::string& InitialDir() const { return FInitialDir; }
  void SetInitialDir(const std::string& dir) { FInitialDir = dir; }
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& title) { FTitle = title; }

 private:
  std::string FDefaultExt;
  std::string FFileName;
  std::string FFilter;
  int FFilterIndex = 1;
  std::string FInitialDir;
  std::string FTitle;
};
