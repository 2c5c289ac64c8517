#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "program_runner.h"
#include "tools/fixtures/krs_writer.h"
#include "tools/ksbasm/ksbasm.h"

namespace {

// The stage classifies every object of the level as it is taken in; the classes it binds print their objects.
// A frame later it reads the weapon by name and the dot from its cell, cycles an inventory of three counted
// items, dirties the mission's globals and restarts: the globals, the named objects and the inventory are then
// the mission's fresh ones, while global 39 keeps its value.
const char* kProgram = R"(
global cell = 0
global inv = 0
global item = 0

class 186 Stage
  on 3 start
  on 346 take
  on 100 settle
  on 101 play
class 32 Plain
  on 3 plain
class 42 Grenade
  on 3 grenade
class 88 HexPiece
  on 3 hexPiece
class 209 Pickup
  on 3 pickup
class 240 Sprite
  on 3 sprite
class 17 Booby
  on 50 armed
  on 99 idle

method take
  debugPrintName(getParamRef(1))
  classifyObject(getParamRef(1), cell)

method plain
  debugPrintString("class 32")
  debugPrintName(getObject(getSelf()))
method grenade
  debugPrintString("class 42")
  debugPrintName(getObject(getSelf()))
method hexPiece
  debugPrintString("class 88")
  debugPrintName(getObject(getSelf()))
method pickup
  debugPrintString("class 209")
  debugPrintName(getObject(getSelf()))
method sprite
  debugPrintString("class 240")
  debugPrintName(getObject(getSelf()))

method armed
  debugPrintInt("booby state ", getState(getSelf()))
  setState(getSelf(), 99)

method idle
  coreStubTrue()

method start
  loadLevel("level.krs")
  setState(getSelf(), 100)

# Instances created while the level was read hear their start a frame later.
method settle
  setState(getSelf(), 101)

method play
  debugPrintString("weapon:")
  debugPrintName(findNamedObject("m203"))
  debugPrintString("dot:")
  debugPrintName(dereferenceRef(cell))
  assignReference(inv, newInventory(findObject("crate9")))
  inventoryAddCount(dereferenceRef(inv), 5, 3)
  inventoryAddCount(dereferenceRef(inv), 7, 1)
  inventoryAddCount(dereferenceRef(inv), 9, 2)
  inventoryNext(dereferenceRef(inv))
  inventoryCurrent(dereferenceRef(inv), item)
  debugPrintFloat("next ", item)
  inventoryNext(dereferenceRef(inv))
  inventoryCurrent(dereferenceRef(inv), item)
  debugPrintFloat("next ", item)
  inventoryNext(dereferenceRef(inv))
  inventoryCurrent(dereferenceRef(inv), item)
  debugPrintFloat("next ", item)
  inventoryPrev(dereferenceRef(inv))
  inventoryCurrent(dereferenceRef(inv), item)
  debugPrintFloat("prev ", item)
  inventoryCycleTo(dereferenceRef(inv), 7)
  inventoryCurrent(dereferenceRef(inv), item)
  debugPrintFloat("cycled to ", item)
  assignValue(engine[84], 9)
  assignValue(engine[85], 9)
  assignValue(engine[86], 9)
  assignValue(engine[87], 9)
  assignValue(engine[92], 9)
  assignValue(engine[39], 2)
  debugPrintString("restarting")
  restartLevel()
  debugPrintFloat("84=", engine[84])
  debugPrintFloat("85=", engine[85])
  debugPrintFloat("86=", engine[86])
  debugPrintFloat("87=", engine[87])
  debugPrintFloat("92=", engine[92])
  debugPrintFloat("39=", engine[39])
  debugPrintFloat("weapon kept=", isReferenceSet(findNamedObject("m203")))
  debugPrintFloat("slot kind=", inventoryCurrent(dereferenceRef(inv), item))
  debugPrintString("quitting")
  requestQuit()
)";

krs::ParamDesc boxParams(const std::string& name, int32_t kind) {
  return {0, name, krs::objectParamsPayload(kind, 300.0f, 200.0f, krs::boxModel({-100, -100, -100}, {100, 100, 100}))};
}

krs::ObjectDesc object(const std::string& name, float x) {
  krs::ObjectDesc o;
  o.name = name;
  o.pos = {x, 500, 1000};
  return o;
}

// Objects for each kind of row: plain, grenades by their order pairs, a pick-up, a trap, a hex piece, a sprite,
// a weapon and a dot (set up, no instance), a font and a target (nothing).
const char* kObjects[] = {"crate9", "hegren1", "phegren1", "boobysm1", "hexcap1", "sprite1",
                          "m203",   "dot3",    "font1",    "target1"};

krs::Bytes missionLevel() {
  krs::LevelDesc level;
  // Only the weapon and the dot are set up by the engine, which reads their params.
  level.global.params = {boxParams("m203_gp", 2), boxParams("dot3_gp", 1)};
  float x = 0;
  for (const char* name : kObjects) level.global.objects.push_back(object(name, x += 1000));
  return krs::buildKrs(level);
}

// Whether every line of expected appears in printed in this order (others may stand between).
void expectInOrder(const std::vector<std::string>& printed, const std::vector<std::string>& expected,
                   const std::string& all) {
  size_t at = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    size_t found = at;
    while (found < printed.size() && printed[found] != expected[i]) ++found;
    if (found == printed.size()) {
      ADD_FAILURE() << "missing or out of order: \"" << expected[i] << "\" (expected line " << i + 1 << ")\n" << all;
      return;
    }
    at = found + 1;
  }
}

}  // namespace

// A mission played headless at a fixed step: the take-in handler classifies each level object, the bound
// classes start, the weapon is found by name, an inventory cycles, and a restart leaves the fresh mission's
// globals (guard preferences from a new registry, which then holds both), no named weapon and an empty
// inventory, with no box and nothing the sanitizers report.
TEST(MissionEndToEnd, ClassifyCycleAnInventoryAndRestart) {
  const std::filesystem::path folder = makeTempFolder("mission");
  ASSERT_FALSE(folder.empty());
  ASSERT_TRUE(krs::writeFile((folder / "level.krs").string(), missionLevel()));
  const KsbAssembly program = assemble(kProgram);
  ASSERT_TRUE(program.ok()) << program.error;
  ASSERT_TRUE(
      krs::writeFile((folder / "startup.ksb").string(), krs::Bytes(program.bytes.begin(), program.bytes.end())));

  const std::filesystem::path registry = folder / "registry";
  const std::vector<std::string> env = {"VANTREL_REGISTRY=" + registry.string(), "VANTREL_FIXED_STEP_MS=20"};
  const ProgramRun run = runProgramIn(builtProgram("pc-rw"), folder, env, 0, 0, 60000);
  std::string stored;
  {
    std::ifstream in(registry);
    stored.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove_all(folder);

  std::vector<std::string> printed;
  std::istringstream text(run.stderrText);
  for (std::string line; std::getline(text, line);) printed.push_back(line);

  // The take-in order, each name then what its row printed at once.
  expectInOrder(printed,
                {"crate9", "hegren1", "phegren1", "boobysm1", "hexcap1", "sprite1", "m203", "dot3", "font1",
                 "target1", "Ignoring target object in krs"},
                run.stderrText);
  // The instances hear message 3 in creation order, then the trap runs its start state.
  expectInOrder(printed,
                {"class 32", "crate9", "class 42", "hegren1", "class 209", "phegren1", "class 88", "hexcap1",
                 "class 240", "sprite1", "booby state 50"},
                run.stderrText);
  expectInOrder(printed,
                {"weapon:", "m203", "dot:", "dot3", "next 7.000000", "next 9.000000", "next 5.000000",
                 "prev 9.000000", "cycled to 7.000000", "restarting", "84=0.000000", "85=1.000000", "86=1.000000",
                 "87=65535.000000", "92=1.000000", "39=2.000000", "weapon kept=0.000000", "slot kind=0.000000",
                 "quitting"},
                run.stderrText);
  // Objects that rows leave without an instance print no class line: their names stand only where the stage
  // printed them.
  const std::pair<const char*, size_t> names[] = {{"m203", 2}, {"dot3", 2}, {"font1", 1}, {"target1", 1}};
  for (const auto& [name, times] : names) {
    size_t n = 0;
    for (const std::string& p : printed) n += p == name;
    EXPECT_EQ(n, times) << name;
  }
  EXPECT_NE(stored.find("randomGuardsOn"), std::string::npos) << stored;
  EXPECT_NE(stored.find("templateGuardsOn"), std::string::npos) << stored;
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0) << "a negative status is the signal that ended the run\n" << run.stderrText;
  for (const char* fault : {"Game Error", "ERROR: AddressSanitizer", "runtime error:", "KRI"})
    EXPECT_EQ(run.stderrText.find(fault), std::string::npos) << "printed: " << fault << "\n" << run.stderrText;
}
