// Shared set-up of the runtime tests: the built-ins registered, a few test natives installed into free
// native-table indexes (restored afterwards), programs written to a temporary file and loaded for real.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ksb_builder.h"
#include "script/interpreter.h"
#include "script/kri_errors.h"
#include "script/ksb_file.h"
#include "script/native_table.h"
#include "script/script_instances.h"

namespace scripttest {

inline std::vector<float>& logged() {
  static std::vector<float> v;
  return v;
}

inline Addr evalN(Addr* slot, Addr* tempTop, Addr cursor, int n) {
  for (int i = 0; i < n; ++i) cursor = resolveOperand(&slot[i], tempTop, cursor);
  return cursor;
}
// log(x): records x; TRUE.
inline Addr tLog(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalN(slot, tempTop, cursor, 1);
  logged().push_back(operandFloat(slot, 0));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}
// pair(a, b): records a then b, both read after both were evaluated; TRUE.
inline Addr tPair(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalN(slot, tempTop, cursor, 2);
  logged().push_back(operandFloat(slot, 0));
  logged().push_back(operandFloat(slot, 1));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}
// assign(variable, value): copies the bits; TRUE.
inline Addr tAssign(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalN(slot, tempTop, cursor, 2);
  setCellU32(slot[0], operandBits(slot, 1));
  returnValue(slot, tempTop, 1.0f);
  return cursor;
}
inline Addr tAdd(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalN(slot, tempTop, cursor, 2);
  returnValue(slot, tempTop, operandFloat(slot, 0) + operandFloat(slot, 1));
  return cursor;
}
inline Addr tLess(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalN(slot, tempTop, cursor, 2);
  returnValue(slot, tempTop, operandFloat(slot, 0) < operandFloat(slot, 1) ? 1.0f : 0.0f);
  return cursor;
}
// id(x): pushes x as a value.
inline Addr tId(Addr* slot, Addr* tempTop, Addr cursor) {
  cursor = evalN(slot, tempTop, cursor, 1);
  returnValue(slot, tempTop, operandFloat(slot, 0));
  return cursor;
}

// Built-in indexes.
enum Builtin : uint16_t {
  kGetParam = 0, kGetParamRef = 1, kSetArg = 2, kSetArgRef = 3, kSetResult = 4, kSetResultRef = 5,
  kCreate = 6, kCreateInState = 7, kDestroy = 8, kSetState = 9, kSend = 10, kCallSuper = 11,
  kGetState = 12, kGetSelf = 13, kLoadScript = 14, kGetClass = 15, kGetObject = 16, kSetSolo = 17,
  kClearSolo = 18,
};

struct ScriptTest : ::testing::Test {
  uint16_t LOG = 0, PAIR = 0, ASSIGN = 0, ADD = 0, LESS = 0, ID = 0;
  uint16_t unfilledNative = 0;  // an index no one fills, for the bad-code cases
  std::vector<std::pair<int, NativeFunction>> saved;

  void SetUp() override {
    registerAllNatives();
    unloadScriptProgram();
    setSoloInstance(kNoInstance);
    NativeFunction fns[] = {tLog, tPair, tAssign, tAdd, tLess, tId};
    uint16_t* idx[] = {&LOG, &PAIR, &ASSIGN, &ADD, &LESS, &ID};
    // Every index is registered once the engine is whole: the test natives borrow the top seven entries,
    // the last of them emptied to stand for an index no native fills, and give them back afterwards.
    for (int k = 0; k < 7; ++k) {
      const int i = kNativeCount - 1 - k;
      saved.push_back({i, nativeTable[i]});
      nativeTable[i] = k < 6 ? fns[k] : nullptr;
      if (k < 6)
        *idx[k] = static_cast<uint16_t>(i);
      else
        unfilledNative = static_cast<uint16_t>(i);
    }
    logged().clear();
  }
  void TearDown() override {
    unloadScriptProgram();
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) nativeTable[it->first] = it->second;
    saved.clear();
  }
  // A further test native, in the next entry down from those already borrowed; given back in TearDown.
  uint16_t borrowNative(NativeFunction fn) {
    const int i = kNativeCount - 1 - static_cast<int>(saved.size());
    saved.push_back({i, nativeTable[i]});
    nativeTable[i] = fn;
    return static_cast<uint16_t>(i);
  }

  std::string path(const std::string& tag = "a") const {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    return "/tmp/c1_" + std::to_string(getpid()) + "_" + name + "_" + tag + ".ksb";
  }
  int loadBytes(const std::vector<uint8_t>& bytes, uint16_t cls = 0, Addr object = 0,
                const std::string& tag = "a") {
    const std::string p = path(tag);
    EXPECT_TRUE(ksb::writeFile(p, bytes));
    const int r = loadScriptProgram(p.c_str(), cls, object);
    std::remove(p.c_str());
    return r;
  }
  int load(const ksb::Builder& b, uint16_t cls = 0, Addr object = 0) { return loadBytes(b.bytes(), cls, object); }
};

// The "Game Error" boxes shown in captured standard error, in order.
inline std::vector<std::string> boxes(const std::string& err) {
  std::vector<std::string> out;
  const std::string tag = "Game Error: ";
  size_t at = 0;
  while ((at = err.find(tag, at)) != std::string::npos) {
    const size_t end = err.find('\n', at);
    out.push_back(err.substr(at + tag.size(), end == std::string::npos ? std::string::npos : end - at - tag.size()));
    at = end == std::string::npos ? err.size() : end;
  }
  return out;
}

}  // namespace scripttest
