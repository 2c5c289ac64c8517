#include "script/native_shapes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/services.h"
#include "interpreter_fixture.h"

namespace {

using namespace scripttest;
using namespace ksb;

// Engine functions of every parameter and result kind; each records what it was handed.
std::vector<std::string>& calls() {
  static std::vector<std::string> v;
  return v;
}
struct Rec {
  float a, b;
};
Rec* g_rec = nullptr;  // in the script address space, as every record a script reaches

void takeFloatInt(float f, int32_t i) { calls().push_back("fi " + std::to_string(f) + " " + std::to_string(i)); }
bool isText(const char* t) { return t && std::strcmp(t, "yes") == 0; }
int32_t sumRecord(Rec* r) { return r ? static_cast<int32_t>(r->a + r->b) : -1; }
float half(float v) { return v / 2.0f; }
Rec* theRecord(int32_t which) { return which == 1 ? g_rec : nullptr; }
Addr addressOf(Addr a) { return a; }
void nothing() { calls().push_back("nothing"); }

struct PlainNatives : ScriptTest {
};

TEST_F(PlainNatives, OperandsInOrderConvertedAndAnsweredByResultType) {
  const uint16_t FI = borrowNative(plainNative<takeFloatInt>), TXT = borrowNative(plainNative<isText>),
                 SUM = borrowNative(plainNative<sumRecord>), HALF = borrowNative(plainNative<half>),
                 REC = borrowNative(plainNative<theRecord>), NONE = borrowNative(plainNative<nothing>),
                 ADDR = borrowNative(plainNative<addressOf>);
  Builder p;
  p.on(p.addClass(), 3, 0);
  const uint16_t f = p.global(2.75f), i = p.global(-7.9f), yes = p.text("yes"), no = p.text("no"),
                 one = p.global(1.0f), zero = p.global(0.0f), ten = p.global(10.0f);
  p.method();
  // Operand 0 is the cell nearest the native; each operand is logged as it is evaluated.
  p.stmt({G(i), N(ID), G(f), N(ID), N(FI), N(LOG)});
  p.stmt({G(yes), N(TXT), N(LOG)});
  p.stmt({G(no), N(TXT), N(LOG)});
  p.stmt({G(one), N(REC), N(SUM), N(LOG)});
  p.stmt({G(zero), N(REC), N(SUM), N(LOG)});
  p.stmt({G(ten), N(HALF), N(LOG)});
  p.stmt({N(NONE), N(LOG)});
  // An address operand passes the cell's own address: the native answers it as a reference, so its value is
  // the global's.
  p.last({G(ten), N(ADDR), N(LOG)});
  g_rec = static_cast<Rec*>(Safe_alloc(sizeof(Rec)));
  *g_rec = {3.0f, 4.0f};
  calls().clear();
  ASSERT_EQ(load(p), 1);
  scriptRunFrame();
  EXPECT_EQ(calls(), (std::vector<std::string>{"fi 2.750000 -7", "nothing"}));
  EXPECT_EQ(logged(), (std::vector<float>{1.0f, 1.0f, 0.0f, 7.0f, -1.0f, 5.0f, 1.0f, 10.0f}));
  Safe_free(g_rec);
}

}  // namespace
