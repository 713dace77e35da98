// The program body: the player's code image, the setup switches, then the main window and the
// message loop until it closes.
//
//   int main(int argc, char** argv) { return ProgramMain(argc, argv); }
#pragma once

int ProgramMain(int argc, char** argv);
