// Shared set-up of the main window's tests: a private home folder (the recent-books list and the
// log land there), one application object, recorded message boxes, and books made on the fly.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/archive_writer.h"

class TControl;
class TfrmMain;

namespace apptest {

struct ShownBox {
  std::string Text, Caption;
  uint32_t Flags;
};
// Boxes shown since the last call; clears the record.
std::vector<ShownBox> TakeBoxes();
// Called as each box shows, while it stands (empty: nothing is called).
void WhenBoxShows(std::function<void(const ShownBox&)> look);

// The folder that stands in for the user's home during the test run.
const std::string& HomeDir();

// A book file made of (name, data) entries, deflated unless told otherwise.
std::unique_ptr<ziptest::TempFile> MakeBook(
    const std::vector<std::pair<std::string, std::string>>& entries, uint16_t method = 8);

// A mouse click on the control, delivered as the event loop delivers one (not a call of Click).
void ClickControl(TControl* control);

// A fresh main window, created as the program creates it; frees itself.
std::unique_ptr<TfrmMain> NewMainWindow();

// Lines of the debug log written since logging was switched on by the last call.
void StartLog();
std::vector<std::string> LogLines();

}  // namespace apptest
