/*
 * Turns a text script into input events and releases them pass by pass. Loading splits and parses
 * each line, sorts the accepted events by frame, attaches the sticks they mention and installs a
 * pass hook. Each hook call hands the events that are due to the key, close, mouse or joystick
 * feeds. The event list, read position and pass counter share one state object; loading stops the
 * previous script first, so a new one starts again at pass 0.
 */
#include "platform/input/headless_input.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/input/joystick.h"
#include "platform/input/mouse_device.h"
#include "platform/mgl/mgl_events.h"
#include "platform/win/win.h"

namespace {

struct HeadlessInput {
  std::vector<HeadlessInputEvent> events;  // in frame order, file order within a frame
  // Index of the first event not yet fed. It only moves forward until the state is reset, so no
  // event is fed twice.
  size_t next = 0;
  uint32_t pass = 0;
};

HeadlessInput g_input;

std::vector<std::string> splitWords(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    // Separators at the end of a line leave start at line.size(), and this test keeps that empty
    // word out. headlessInputParseLine relies on it when it reads words[0][0].
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// A whole word of decimal digits (with an optional sign) inside lo .. hi.
bool readNumber(const std::string& word, long long lo, long long hi, int64_t* value) {
  if (word.empty()) return false;
  char* end = nullptr;
  // strtoll clamps a number too long for it to the ends of its range, which the 32-bit or narrower
  // bounds passed in this file then reject. "12a" stops at the a and a lone "-" converts nothing,
  // so neither leaves end at the terminator.
  long long v = std::strtoll(word.c_str(), &end, 10);
  if (*end != '\0' || v < lo || v > hi) return false;
  *value = v;
  return true;
}

bool readUpDown(const std::string& word, int32_t* down) {
  if (word != "down" && word != "up") return false;
  *down = word == "down" ? 1 : 0;
  return true;
}

// The words after the frame number; false when they do not make one event.
bool readEvent(const std::vector<std::string>& w, HeadlessInputEvent* e) {
  int64_t a = 0, b = 0;
  // The caller has to make sure there are at least two words. Fields may already be written when a
  // line is refused, so e is usable only after a true result.
  const std::string& what = w[1];
  if (what == "close") {
    e->kind = HeadlessInputKind::Close;
    return w.size() == 2;
  }
  if (what == "key") {
    if (w.size() != 4 || !readUpDown(w[2], &e->down)) return false;
    e->kind = HeadlessInputKind::Key;
    e->code = mglScanCodeNamed(w[3].c_str());
    // A name that yields scan code 0 refuses the line.
    return e->code != 0;
  }
  if (what == "mouse") {
    if (w.size() != 4 || !readNumber(w[2], INT32_MIN, INT32_MAX, &a) || !readNumber(w[3], INT32_MIN, INT32_MAX, &b))
      return false;
    e->kind = HeadlessInputKind::MouseMotion;
    e->x = static_cast<int32_t>(a);
    e->y = static_cast<int32_t>(b);
    return true;
  }
  if (what == "button") {
    if (w.size() != 4 || !readNumber(w[2], 1, 4, &a) || !readUpDown(w[3], &e->down)) return false;
    e->kind = HeadlessInputKind::MouseButton;
    // The script counts buttons from 1 and the feeds from 0, so button 4 becomes code 3.
    e->code = static_cast<int32_t>(a - 1);
    return true;
  }
  if (what == "joy") {
    if (w.size() < 3 || !readNumber(w[2], 1, 2, &a)) return false;
    e->stick = static_cast<int32_t>(a);
    if (w.size() == 6 && w[3] == "axis") {
      int64_t x = 0, y = 0;
      if (!readNumber(w[4], -32768, 32767, &x) || !readNumber(w[5], -32768, 32767, &y)) return false;
      e->kind = HeadlessInputKind::JoyAxes;
      e->x = static_cast<int32_t>(x);
      e->y = static_cast<int32_t>(y);
      return true;
    }
    if (w.size() == 6 && w[3] == "button") {
      if (!readNumber(w[4], 1, 32, &b) || !readUpDown(w[5], &e->down)) return false;
      e->kind = HeadlessInputKind::JoyButton;
      e->code = static_cast<int32_t>(b - 1);
      return true;
    }
  }
  return false;
}

// Kept outside g_input, so a feed set by headlessInputSetWindowFeed survives headlessInputStop and
// the next load.
void (*g_feedKey)(int, int) = mglFeedKey;
void (*g_feedClose)() = mglFeedClose;

void feed(const HeadlessInputEvent& e) {
  switch (e.kind) {
    case HeadlessInputKind::Key: g_feedKey(e.code, e.down); break;
    case HeadlessInputKind::MouseMotion: mouseFeedMotion(e.x, e.y); break;
    case HeadlessInputKind::MouseButton: mouseFeedButton(e.code, e.down); break;
    case HeadlessInputKind::JoyAxes: joystickFeedAxes(e.stick, e.x, e.y); break;
    case HeadlessInputKind::JoyButton: joystickFeedButton(e.stick, e.code, e.down); break;
    case HeadlessInputKind::Close: g_feedClose(); break;
  }
}

}  // namespace

void headlessInputSetWindowFeed(void (*key)(int, int), void (*close)()) {
  g_feedKey = key ? key : mglFeedKey;
  g_feedClose = close ? close : mglFeedClose;
}

HeadlessLine headlessInputParseLine(const std::string& line, HeadlessInputEvent* event) {
  std::vector<std::string> words = splitWords(line);
  // The empty test has to come first, since a blank line has no words[0]. A # counts only at the
  // start of the first word: "5 close # end" has extra words and is refused.
  if (words.empty() || words[0][0] == '#') return kHeadlessLineEmpty;
  HeadlessInputEvent e{};
  int64_t frame = 0;
  if (words.size() < 2 || !readNumber(words[0], 0, INT32_MAX, &frame)) return kHeadlessLineRefused;
  e.frame = static_cast<uint32_t>(frame);
  // Filling a local event leaves the caller's untouched when the line is refused.
  if (!readEvent(words, &e)) return kHeadlessLineRefused;
  *event = e;
  return kHeadlessLineEvent;
}

void headlessInputParse(const std::string& text, std::vector<HeadlessInputEvent>* events,
                        std::vector<HeadlessRefusedLine>* refused) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines are counted too, so a refused line's number matches its place in the
    // text.
    ++number;
    HeadlessInputEvent e{};
    HeadlessLine kind = headlessInputParseLine(line, &e);
    if (kind == kHeadlessLineEvent) {
      events->push_back(e);
    } else if (kind == kHeadlessLineRefused) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      refused->push_back(HeadlessRefusedLine{number, line});
    }
  }
}

int headlessInputLoad(const char* path) {
  // Parsing appends to g_input.events, so the old events must go first. A path that cannot be read
  // therefore still ends the previous script.
  headlessInputStop();
  char message[400];
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::snprintf(message, sizeof message, "VANTREL_INPUT: cannot read %.300s\n", path);
    winDebugOutput(message);
    return 0;
  }
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<HeadlessRefusedLine> refused;
  headlessInputParse(text, &g_input.events, &refused);
  for (const HeadlessRefusedLine& r : refused) {
    std::snprintf(message, sizeof message, "VANTREL_INPUT line %d refused: %.300s\n", r.number, r.text.c_str());
    winDebugOutput(message);
  }
  // headlessInputBeginPass stops at the first event that is not due, so frames must ascend. The
  // stable sort keeps a key's down before its up when both name frame 5 in that order.
  std::stable_sort(g_input.events.begin(), g_input.events.end(),
                   [](const HeadlessInputEvent& a, const HeadlessInputEvent& b) { return a.frame < b.frame; });
  // A stick is plugged in before the game starts, so that the binding rows count its buttons from the first.
  for (const HeadlessInputEvent& e : g_input.events)
    if (e.kind == HeadlessInputKind::JoyAxes || e.kind == HeadlessInputKind::JoyButton) joystickAttachFed(e.stick);
  winSetPassStartHook(headlessInputBeginPass);
  return 1;
}

void headlessInputStart() {
  const char* path = std::getenv("VANTREL_INPUT");
  if (path && *path) headlessInputLoad(path);
}

void headlessInputBeginPass() {
  // Events for frames 0, 2 and 2 give one event in the first pass, none in the second and two in
  // the third.
  while (g_input.next < g_input.events.size() && g_input.events[g_input.next].frame <= g_input.pass)
    feed(g_input.events[g_input.next++]);
  ++g_input.pass;
}

void headlessInputStop() {
  winSetPassStartHook(nullptr);
  g_input = HeadlessInput{};
  joystickDetachFed();
}
