// Message boxes with the Windows flag values and answer codes, through a process-wide hook.
//
//   SetMessageBoxHook([](const std::string& text, const std::string& caption, uint32_t flags) {
//     return ShowQtBox(text, caption, flags);
//   });
//   if (MessageBox("Overwrite?", "Confirm", MB_YESNO | MB_ICONQUESTION) == IDYES) ...
//
// Without a hook the text goes to standard error and the safe answer comes back: OK for a box
// with only OK, otherwise Cancel where the box has it, else No.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

constexpr uint32_t MB_OK = 0x00;
constexpr uint32_t MB_OKCANCEL = 0x01;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x02;
constexpr uint32_t MB_YESNOCANCEL = 0x03;
constexpr uint32_t MB_YESNO = 0x04;
constexpr uint32_t MB_RETRYCANCEL = 0x05;
constexpr uint32_t MB_ICONHAND = 0x10;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONASTERISK = 0x40;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_TYPEMASK = 0x0F;
constexpr uint32_t MB_ICONMASK = 0xF0;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

using TMessageBoxHook =
    std::function<int(const std::string& text, const std::string& caption, uint32_t flags)>;

// Installs the hook for the whole process; an empty hook returns to the headless default.
void SetMessageBoxHook(TMessageBoxHook hook);
int MessageBox(const std::string& text, const std::string& caption, uint32_t flags);
// The answer a headless box gives for these flags.
int SafeMessageBoxAnswer(uint32_t flags);
