// Engine globals 0 to 170: start values, what each id answers, and scripts reading and writing them through
// operands of kind 3, with member operands through a class chain across a program reload.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base/address_space.h"
#include "script/controller_script.h"
#include "script/engine_globals.h"
#include "script/interpreter.h"
#include "script/ksb_file.h"
#include "script/native_table.h"
#include "script/pools.h"
#include "script/resolvers.h"
#include "script/script_instances.h"
#include "shell/controllers.h"
#include "sound/sound_layer.h"
#include "support/stderr_capture.h"
#include "tools/ksbasm/ksbasm.h"
#include "world/object_store.h"

namespace {

// The marker value makes an answer that was never written stand out from a real address or from 0.
// The lookup goes through the default controller context, so controller ids are answered as well
// as plain engine cells.
Addr answerOf(uint32_t id) {
  Addr out = 0xDEADBEEFu;
  EXPECT_EQ(resolveControllerVar(getControllerContext(), id, &out), 1) << id;
  return out;
}

// The references among the ids: what they answer is a record, not a cell to read.
bool isReferenceId(uint32_t id) {
  // An id that answers a record must be listed here, or the tests would treat the record's address
  // as that of a float cell of its own.
  static const std::set<uint32_t> refs = {1, 9, 10, 22, 24, 26, 32, 56, 58, 97, 98, 99, 100, 102, 130, 131, 132, 136};
  return refs.count(id) == 1;
}

// Read in a process of its own, before any test or reset has written a cell.
[[noreturn]] void exitWithStartValueFaults() {
  std::string wrong;
  for (uint32_t id = 0; id <= 170; ++id) {
    // These ids answer records, so there is no float start value to compare.
    if (isReferenceId(id) || id == kGlobalScriptDataRecords) continue;
    float want = 0.0f;
    switch (id) {
      case 78: case 117: want = -1.0f; break;
      case 86: case 154: case 155: want = 1.0f; break;
      case 87: case 111: case 126: want = 65535.0f; break;
      case 166: want = 255.0f; break;
      default: break;
    }
    const float got = cellF32(answerOf(id));
    if (got != want) wrong += "id " + std::to_string(id) + ": " + std::to_string(got) + "\n";
  }
  // The faults go to standard error because this runs in a child process, whose failed
  // expectations the parent would not see. _Exit then leaves without running exit handlers or
  // static destructors, with status 0 when the list is empty.
  std::fputs(wrong.c_str(), stderr);
  std::_Exit(wrong.empty() ? 0 : 1);
}

TEST(EngineGlobalsDeathTest, StartValues) {
  // The threadsafe style starts the test program afresh for the child instead of continuing from a
  // fork, so cells changed by earlier tests are back at their start values.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty pattern accepts whatever was written; the exit status alone decides the result.
  EXPECT_EXIT(exitWithStartValueFaults(), ::testing::ExitedWithCode(0), "");
}

TEST(EngineGlobals, EachIdAnswersItsCellOrItsRecord) {
  std::set<Addr> cells;
  for (uint32_t id = 0; id < kEngineGlobalCount; ++id) {
    const Addr a = answerOf(id);
    // A lookup leaves the address in the result register as well as in the out argument, and a
    // branch on an operand depends on the register.
    EXPECT_EQ(resultRegister, static_cast<int32_t>(a));
    // These ids have no plain cell of their own, so engineGlobalCell gives null for them. The
    // notify count is the exception: its cell is the count inside the notify table.
    if (isReferenceId(id) || id == kGlobalNotifyCount || id == kGlobalScriptDataRecords) {
      EXPECT_EQ(engineGlobalCell(id), id == kGlobalNotifyCount ? &notifyTable->count : nullptr) << id;
      continue;
    }
    EXPECT_EQ(engineGlobalCell(id), toPtr<float>(a)) << id;
    // insert reports false for an address already in the set, so two ids that answer the same cell
    // are caught at the second one.
    EXPECT_TRUE(cells.insert(a).second) << "id " << id << " shares a cell";
  }
  EXPECT_EQ(answerOf(kGlobalNotifyCount), addrOf(&notifyTable->count));
  EXPECT_EQ(answerOf(kGlobalScriptDataRecords), addrOf(scriptDataRecords));
  // A reference id answers whatever record its holder's cell names.
  const uint32_t pairs[][2] = {{1, 2}, {9, 12}, {10, 13}, {22, 23}, {24, 25}, {26, 27}, {32, 31}, {56, 55}, {58, 57}};
  for (const auto& p : pairs) {
    // Each pair stores a different number, such as 0x12340009 in cell 12 for id 9, so an id that
    // read another pair's holder would show. The number need not be a real address, since the
    // lookup returns it without following it.
    storeU32(engineGlobalCell(p[1]), 0x12340000u + p[0]);
    EXPECT_EQ(answerOf(p[0]), 0x12340000u + p[0]) << p[0];
    storeU32(engineGlobalCell(p[1]), 0);
    EXPECT_EQ(answerOf(p[0]), 0u) << p[0];
  }
  // Id 96 is answered from the controller's cells, as the next test shows, so the engine's own
  // lookup has none for it.
  EXPECT_EQ(engineGlobalCell(96), nullptr);
  // Past 170 nobody answers, and nothing is touched.
  for (uint32_t id : {171u, 200u, 472u, 0xFFFFu, 0xFFFFFFFFu}) {
    // Both outputs are preset to known values, so a failed lookup that still wrote to either of
    // them would be noticed.
    Addr out = 0xDEADBEEFu;
    resultRegister = 5;
    EXPECT_EQ(resolveControllerVar(getControllerContext(), id, &out), 0) << id;
    EXPECT_EQ(resolveEngineGlobal(id, &out), 0) << id;
    EXPECT_EQ(out, 0xDEADBEEFu);
    EXPECT_EQ(resultRegister, 5);
  }
}

TEST(EngineGlobals, ControllerIdsRelativeToTheirContext) {
  ControllerRecord& c0 = controllerRecords[0];
  resetWorld();
  ObjectRecord* controlled = objectPoolAlloc();
  ObjectRecord* over = objectPoolAlloc();
  ASSERT_TRUE(controlled && over);
  // The block is placed in the region that scripts can address, so that addrOf yields an address
  // the record can hold as its params.
  uint32_t* params = regionPlace<uint32_t>(8);
  over->params = Ptr32<ObjectParams>(addrOf(params));
  EXPECT_EQ(answerOf(97), 0u);
  EXPECT_EQ(answerOf(99), 0u);
  // Id 98 answers the constant 1, not the address of a record, so a branch on it is true even with
  // no objects set. The other ids here answer 0, which a branch takes as false.
  EXPECT_EQ(answerOf(98), 1u);
  EXPECT_EQ(answerOf(100), 0u);
  EXPECT_EQ(answerOf(136), 0u);
  // Without the objects their fields answer the zeroed block, not a field of the null record.
  for (uint32_t id : {108u, 109u, 135u}) {
    const Addr a = answerOf(id);
    EXPECT_GE(a, kRegionGuardBytes) << id;
    EXPECT_EQ(cellU32(a), 0u) << id;
  }
  c0.controlledObject = controlled;
  c0.overrideObject = over;
  EXPECT_EQ(answerOf(100), addrOf(over));
  EXPECT_EQ(answerOf(108), addrOf(&over->x));
  // The params field is followed here: the answer is the second word of the block, 4 bytes past
  // its start.
  EXPECT_EQ(answerOf(109), addrOf(params + 1));
  // Id 133 answers the cell that holds the controlled object, so a script can write through it; id
  // 136 below answers the object itself.
  EXPECT_EQ(answerOf(133), addrOf(&c0.controlledObject));
  EXPECT_EQ(answerOf(135), addrOf(&controlled->instance));
  EXPECT_EQ(answerOf(136), addrOf(controlled));
  EXPECT_EQ(answerOf(137), addrOf(controllerRecords));
  EXPECT_EQ(answerOf(126), addrOf(soundSystemInstance));
  EXPECT_EQ(answerOf(138), addrOf(controllerScriptBlock));
  EXPECT_EQ(answerOf(169), addrOf(&mouseSpeedCell()));
  EXPECT_EQ(answerOf(170), addrOf(&aimingInvertedCell()));
  // A cell, and the record whose address it holds.
  const uint32_t holders[][2] = {{101, 102}, {127, 130}, {128, 131}, {129, 132}};
  for (const auto& h : holders) {
    EXPECT_EQ(answerOf(h[0]), addrOf(controllerGlobalCell(h[0])));
    storeU32(controllerGlobalCell(h[0]), addrOf(over));
    EXPECT_EQ(answerOf(h[1]), addrOf(over)) << h[1];
    storeU32(controllerGlobalCell(h[0]), 0);
  }
  for (uint32_t id : {96u, 103u, 111u, 117u, 124u, 134u, 154u, 166u, 168u})
    EXPECT_EQ(answerOf(id), addrOf(controllerGlobalCell(id))) << id;
  // Entry 68 answers the same ids relative to the record it is bound to.
  controllerRecords[1].controlledObject = over;
  Addr out = 0;
  // Ids 136 and 137 follow the record passed in, here the second controller. Ids 120 and 40 answer
  // the same shared cells as before, whichever record is bound.
  EXPECT_EQ(instanceVarResolverTable[68](addrOf(&controllerRecords[1]), 136, &out), 1);
  EXPECT_EQ(out, addrOf(over));
  EXPECT_EQ(instanceVarResolverTable[68](addrOf(&controllerRecords[1]), 137, &out), 1);
  EXPECT_EQ(out, addrOf(&controllerRecords[1]));
  EXPECT_EQ(instanceVarResolverTable[68](addrOf(&controllerRecords[1]), 120, &out), 1);
  EXPECT_EQ(out, addrOf(controllerGlobalCell(120)));
  EXPECT_EQ(instanceVarResolverTable[68](addrOf(&controllerRecords[1]), 40, &out), 1);
  EXPECT_EQ(out, addrOf(engineGlobalCell(40)));
  // Both controller records still point at objects from the pool, and these pointers must not be
  // left over for later tests.
  clearControllerObjects();
  resetWorld();
}

// ---- through scripts ----

class ScriptGlobals : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    registerAllNatives();
    folder_ = std::filesystem::temp_directory_path() / ("vantrel-globals-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    setenv("VANTREL_REGISTRY", (folder_ / "registry").c_str(), 1);
    // Engine cells live outside the script program and survive its unload, so each test starts
    // from a reset state.
    resetGameState();
  }
  void TearDown() override {
    // run has normally unloaded the program already, so this second call has to work with none
    // loaded.
    unloadScriptProgram();
    clearControllerObjects();
    std::filesystem::remove_all(folder_);
  }
  // The file name is a parameter so that two programs can lie side by side, one loading the other
  // by the path returned here.
  std::string write(const std::string& name, const std::string& source) {
    const KsbAssembly program = assemble(source);
    EXPECT_TRUE(program.ok()) << program.error << "\n" << source;
    const std::filesystem::path path = folder_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(program.bytes.data()), static_cast<std::streamsize>(program.bytes.size()));
    return path.string();
  }
  // Loads the program with instance 0 of class 0 bound to object, runs frames; the debug lines.
  std::string run(const std::string& source, Addr object = 0, int frames = 1) {
    const std::string path = write("main.ksb", source);
    StderrCapture capture;
    loadScriptProgram(path.c_str(), 0, object);
    for (int i = 0; i < frames; ++i) scriptRunFrame();
    unloadScriptProgram();
    return capture.text();
  }
  std::filesystem::path folder_;
};

TEST_F(ScriptGlobals, BranchesReferencesAndAnIdNobodyAnswers) {
  // Id 200 is answered by nobody. As a branch it goes by what the preceding print left in the
  // result register, which is true; as an operand it reads as 0. The reference stored in engine[2]
  // is then printed through engine[1], which answers the record that cell names.
  const std::string out = run(R"(
class 0 Main
  on 3 main
method main
  engine[98] ? t98 : f98
t98: debugPrintString("98 true") ? n97 : n97
f98: debugPrintString("98 false")
n97: engine[97] ? t97 : f97
t97: debugPrintString("97 true") ? n99 : n99
f97: debugPrintString("97 false")
n99: engine[99] ? t99 : f99
t99: debugPrintString("99 true") ? n200 : n200
f99: debugPrintString("99 false")
n200: engine[200] ? t200 : f200
t200: debugPrintString("200 keeps the register") ? more : more
f200: debugPrintString("200 false")
more: debugPrintFloat("200=", engine[200])
  assignReference(engine[2], "the record")
  debugPrintString(engine[1])
  assignValue(engine[40], 3)
  debugPrintFloat("40=", engine[40])
)");
  EXPECT_EQ(out, "98 true\n97 false\n99 false\n200 keeps the register\n200=0.000000\nthe record\n40=3.000000\n");
  EXPECT_EQ(*engineGlobalCell(40), 3.0f);
  *engineGlobalCell(40) = 0.0f;
  // The cell would otherwise keep an address inside the program that has just been unloaded.
  storeU32(engineGlobalCell(2), 0);
}

TEST_F(ScriptGlobals, SoundInstanceMouseSpeedAndTheControlledObject) {
  resetWorld();
  ObjectRecord* soldier = objectPoolAlloc();
  ObjectRecord* turret = objectPoolAlloc();
  std::strcpy(soldier->name, "soldier");
  std::strcpy(turret->name, "turret");
  soldier->instance = 7.0f;
  turret->x = 3.5f;
  controllerRecords[0].controlledObject = soldier;
  controllerRecords[0].overrideObject = turret;
  // Id 126 reads 65535 while no sound instance exists and 1 once it is started, instance 0 being
  // Main. A change of 5 moves the mouse speed from 25 to 30, and 50 more leaves it at 30.
  // Assigning engine[100] to engine[133] replaces the controlled object, so engine[136] then names
  // the turret.
  const std::string out = run(R"(
class 0 Main
  on 3 main
class 236 Sounds
  on 5 idle
method idle
  add(0, 0)
method main
  debugPrintFloat("126=", engine[126])
  startSoundSystem()
  debugPrintFloat("126=", engine[126])
  stopSoundSystem()
  debugPrintFloat("126=", engine[126])
  debugPrintFloat("169=", engine[169])
  changeMouseSpeed(5)
  debugPrintFloat("169=", engine[169])
  changeMouseSpeed(50)
  debugPrintFloat("169=", engine[169])
  debugPrintName(engine[136])
  debugPrintFloat("135=", engine[135])
  debugPrintFloat("108=", engine[108])
  assignReference(engine[133], engine[100])
  debugPrintName(engine[136])
  assignValue(engine[137], 42)
)");
  EXPECT_EQ(out,
            "126=65535.000000\n126=1.000000\n126=65535.000000\n169=25.000000\n169=30.000000\n169=30.000000\n"
            "soldier\n135=7.000000\n108=3.500000\nturret\n");
  // Id 137 answers the controller record itself, so assigning a number to it writes the record's
  // first cell, its script instance.
  EXPECT_EQ(controllerRecords[0].scriptInstance, 42.0f);
  shutdownSoundSystem();
}

TEST_F(ScriptGlobals, MembersThroughAClassChainAndEngineCellsAcrossAReload) {
  // A character: object, motion record, data record and animation stack, every other word 0.
  uint32_t* block = regionPlace<uint32_t>(4 * 128);
  // The block is cut into four parts of 128 words, 512 bytes each. The next lines link them by
  // address: word 8 of the object leads to the motion record, word 17 of that to the data record,
  // and word 2 of that to the stack.
  const Addr obj = addrOf(block), dyn = obj + 512, data = dyn + 512, stack = data + 512;
  setCellU32(obj + 8 * 4, dyn);
  setCellU32(dyn + 17 * 4, data);
  setCellU32(data + 2 * 4, stack);
  setCellF32(data + 7 * 4, 75.0f);
  const std::string classes = R"(
class 0 Soldier parent 1 resolver 36
  on 3 main
class 1 Body parent 2 resolver 64
class 2 Motion resolver 66
method main
)";
  // This program is written first because its path becomes part of the first program's text.
  const std::string second = write("second.ksb", classes + R"(
  debugPrintFloat("kept=", engine[60])
  debugPrintFloat("stack=", member[447])
  debugPrintFloat("heading=", member[454])
)");
  // The first frame runs this program, which asks for the second one, and the second frame runs
  // that. member[15] passes the object's own address on through engine[2], so the new program is
  // bound to the same character.
  const std::string out = run(classes + R"(
  debugPrintFloat("life=", member[188])
  assignValue(member[454], 12.5)
  assignValue(member[447], member[188])
  assignValue(engine[60], 7)
  assignReference(engine[2], member[15])
  loadScript(")" + second + R"(", 0, engine[2])
)", obj, 2);
  EXPECT_EQ(out, "life=75.000000\nkept=7.000000\nstack=75.000000\nheading=12.500000\n");
  // The values are checked in memory too: member 454 is word 4 of the motion record, and member
  // 447 is word 72 of the stack, 288 bytes in. They outlast the reload because they belong to the
  // character's block.
  EXPECT_EQ(cellF32(dyn + 4 * 4), 12.5f);
  EXPECT_EQ(cellF32(stack + 72 * 4), 75.0f);
  *engineGlobalCell(60) = 0.0f;
  storeU32(engineGlobalCell(2), 0);
}

}  // namespace
