// Input for headless runs: a file of key, mouse, joystick and close events (VANTREL_INPUT=FILE), read once at
// start-up and fed, each at the start of its main-loop pass, into the paths the host's own events take: keys and
// the close request through the display kit's window events, motion and buttons through the mouse device, the
// sticks through the joystick reading. Everything above sees them as it would a person's.
//
// One event a line; FRAME is the main-loop pass, counted from 0, at whose start the event enters:
//   FRAME key down|up NAME         NAME as the display kit's scan-code table gives it: ESCAPE, A, LCTRL, F1, UP
//   FRAME mouse DX DY              relative motion in counts
//   FRAME button N down|up         mouse button 1 to 4
//   FRAME joy N axis X Y           stick 1 or 2, each axis -32768 .. 32767 (0 centred)
//   FRAME joy N button B down|up   stick 1 or 2, button 1 to 32
//   FRAME close                    the window's close request
// Blank lines and lines starting with '#' say nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class HeadlessInputKind { Key, MouseMotion, MouseButton, JoyAxes, JoyButton, Close };

struct HeadlessInputEvent {
  uint32_t frame;  // the main-loop pass at whose start it enters
  HeadlessInputKind kind;
  int32_t stick;  // joystick 1 or 2
  int32_t code;   // key: its SDL scancode; mouse and joystick buttons: 0-based
  int32_t down;   // keys and buttons: 1 down, 0 up
  int32_t x;      // mouse motion in counts; stick axes
  int32_t y;
};

enum HeadlessLine { kHeadlessLineRefused = -1, kHeadlessLineEmpty = 0, kHeadlessLineEvent = 1 };

// Reads one line (without its line feed; a carriage return at its end is allowed).
HeadlessLine headlessInputParseLine(const std::string& line, HeadlessInputEvent* event);
struct HeadlessRefusedLine {
  int number;  // from 1
  std::string text;
};

// Reads a whole file's text: the events in file order, and the lines refused.
void headlessInputParse(const std::string& text, std::vector<HeadlessInputEvent>* events,
                        std::vector<HeadlessRefusedLine>* refused);

// Reads the file and writes a debug line for each line refused; the events are fed from the next pass on,
// which is pass 0. Sticks that the file names are attached at once. 0, with a debug line, when the file
// cannot be read.
int headlessInputLoad(const char* path);
// At start-up: loads the file that VANTREL_INPUT names, when it names one.
void headlessInputStart();
// Feeds the events of the pass that begins, then counts the pass; winBeginPass calls it once a file is loaded.
void headlessInputBeginPass();
// Where keys and the close request go: the display kit's window events unless a program hands its own window's
// (null restores the display kit's).
void headlessInputSetWindowFeed(void (*key)(int sdlScancode, int down), void (*close)());
// Drops the events and the fed sticks and stops feeding.
void headlessInputStop();
