/*
 * Runs the vector, matrix and object-distance natives inside assembled scripts and compares what
 * they print with expected numbers. A test hands check a table of expressions; run turns each into
 * a print line of one message handler, assembles and loads the program, sends the message and
 * reads the captured stderr back as floats. SetUp builds the five objects that the handler gets as
 * arguments, and TearDown frees them. The cases of one table run in order in a single handler and
 * share its globals and objects, so a case that writes changes what later ones read.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/address_space.h"
#include "base/services.h"
#include "script/ksb_file.h"
#include "script/native_table.h"
#include "script/script_instances.h"
#include "support/stderr_capture.h"
#include "tools/ksbasm/ksbasm.h"
#include "world/level_file.h"
#include "world/object_store.h"

namespace {

// One object with its params, motion block and motion params in one zeroed block of the address space.
struct TestObject {
  // Has to stay the first member: run hands over the address of the whole TestObject as the
  // object's address.
  ObjectRecord object;
  ObjectParams params;
  DynamicRecord dynamic;
  DynamicParams motion;
};

struct Case {
  // Not owned, so the text has to live until check returns. objA to objE are placeholders that run
  // replaces before assembling.
  const char* expr;
  float want;
  float tol;  // 0: exact (printed with six decimals)
};

// Objects reach the handler as message arguments: A (dynamic) at the origin, B (static) 50 m along z, C 1 m
// along x, D exactly the hex range along x, E just inside it.
const char* const kObjects[] = {"A", "B", "C", "D", "E"};

class VectorNatives : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    registerAllNatives();
    // The process id keeps test processes that run at the same time out of each other's folder.
    folder_ = std::filesystem::temp_directory_path() / ("vantrel-vector-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    // E's offsets sum to 114000 + 299.5 = 114299.5, while its straight-line distance is only about
    // 114000.4. A Manhattan limit of 114299.5 therefore rejects E only if the offsets are summed
    // and the limit itself counts as outside.
    const float positions[5][3] = {{0, 0, 0}, {0, 0, 50000}, {1000, 0, 0}, {114300, 0, 0}, {114000, 0, 299.5f}};
    for (int i = 0; i < 5; ++i) {
      TestObject* t = static_cast<TestObject*>(Safe_alloc(sizeof(TestObject)));
      t->object.params = &t->params;
      t->object.x = positions[i][0];
      t->object.y = positions[i][1];
      t->object.z = positions[i][2];
      t->object.instance = 65535.0f;
      t->params.kind = i == 0 ? 2 : 1;
      if (i == 0) {
        // Only A gets its motion record linked, which is what makes it the dynamic object.
        t->object.dynamic = addrOf(&t->dynamic);
        t->dynamic.params = &t->motion;
        // The values all differ, so a native that reads the wrong field gives a wrong number.
        t->dynamic.heading = 100;
        t->dynamic.pitch = 200;
        t->dynamic.roll = 300;
        t->dynamic.heightOffset = 900;
        t->motion.mode = 9;
      }
      objects_.push_back(t);
    }
  }
  void TearDown() override {
    // The params and motion records lie in the same block as their object, so one free releases
    // them together.
    for (TestObject* t : objects_) Safe_free(t);
    Safe_free(bare_);
    std::filesystem::remove_all(folder_);
  }

  // Runs the cases as one message handler of instance 0 (bound to no object); instance 1 is bound to B,
  // instance 2 to A and instance 3 to an object that has no parameters yet. Returns the printed values, one per case.
  std::vector<float> run(const std::string& globals, const std::string& prologue, const std::vector<Case>& cases) {
    std::string body = prologue;
    for (const Case& c : cases) {
      std::string expr = c.expr;
      for (int i = 0; i < 5; ++i) {
        const std::string name = std::string("obj") + kObjects[i];
        // Replaces each occurrence, objA by getParamRef(1) up to objE by getParamRef(5). The
        // search restarts from the front and ends because the replacement does not contain the
        // name.
        for (size_t at; (at = expr.find(name)) != std::string::npos;)
          expr.replace(at, name.size(), "getParamRef(" + std::to_string(i + 1) + ")");
      }
      // The empty label leaves only the number on the line, as the parsing below expects.
      body += "  debugPrintFloat(\"\", " + expr + ")\n";
    }
    // Message 100 to class 0 is the one that gets sent. Class 1 is there so that instances can be
    // bound to objects; its message 101 stays unsent, as the cases have to print just once.
    const std::string source = globals + "\nclass 0 Test\n  on 100 cases\nclass 1 Other\n  on 101 cases\nmethod cases\n" + body;
    const KsbAssembly program = assemble(source);
    // EXPECT rather than ASSERT, here and below: the fatal form returns without a value, which
    // does not compile in a function that returns a vector.
    EXPECT_TRUE(program.ok()) << program.error << "\n" << source;
    const std::filesystem::path path = folder_ / "vectors.ksb";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the load reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(program.bytes.data()), static_cast<std::streamsize>(program.bytes.size()));
    // Takes what loading and unloading print; the second capture sits in its own block so that out
    // holds the handler's lines alone.
    StderrCapture quiet;
    EXPECT_EQ(loadScriptProgram(path.c_str(), 0, 0), 1);
    // The creation order fixes the ids 1, 2 and 3 that the instanceBodyMode cases pass, so these
    // calls cannot be swapped.
    EXPECT_EQ(scriptCreateInstance(1, addrOf(objects_[1]), nullptr), 1);
    EXPECT_EQ(scriptCreateInstance(1, addrOf(objects_[0]), nullptr), 2);
    EXPECT_EQ(scriptCreateInstance(1, addrOf(bare_), nullptr), 3);
    std::string out;
    {
      StderrCapture capture;
      for (int i = 0; i < 5; ++i) setCallArg(addrOf(objects_[i]), i + 1);
      scriptSendMessage(0, 100);
      out = capture.text();
    }
    unloadScriptProgram();
    std::vector<float> values;
    std::istringstream lines(out);
    // Line i belongs to case i. strtof gives 0 for text that is not a number and a stray line
    // shifts the values after it, so the count check shows the raw output.
    for (std::string line; std::getline(lines, line);) values.push_back(std::strtof(line.c_str(), nullptr));
    EXPECT_EQ(values.size(), cases.size()) << out;
    return values;
  }

  void check(const std::string& globals, const std::string& prologue, const std::vector<Case>& cases) {
    const std::vector<float> got = run(globals, prologue, cases);
    // run has already reported a wrong count; the second bound keeps the loop from reading past a
    // short result.
    for (size_t i = 0; i < cases.size() && i < got.size(); ++i) {
      // Exact means equal after printing: a result of 0.0000001 prints as 0.000000 and passes as
      // 0.
      if (cases[i].tol == 0)
        EXPECT_EQ(got[i], cases[i].want) << cases[i].expr;
      else
        EXPECT_NEAR(got[i], cases[i].want, cases[i].tol) << cases[i].expr;
    }
  }

  std::filesystem::path folder_;
  // In the order of kObjects: index i is passed as argument i + 1.
  std::vector<TestObject*> objects_;
  // Its params are left unset, which makes it the object without parameters behind instance 3.
  ObjectRecord* bare_ = static_cast<ObjectRecord*>(Safe_alloc(sizeof(ObjectRecord)));
};

// direction8 numbers eight sectors from +z by way of -x: 1 is +z, 3 is -x, 5 is -z and 7 is +x. It
// ignores y, and equal x and z give 1. A sector ends at tan 22.5 degrees, about 0.4142136, so x =
// 0.414213 at z = 1 is still 1 and 0.4143 is 8. vectorYaw has no sign: -x and +x both give 1024, a
// quarter of the 4096 units in a turn. vectorPitch is positive towards +y, while
// vectorFromAngles(0, 1024) points to -y.
TEST_F(VectorNatives, AnglesAndDirections) {
  // wrapAngle truncates towards zero and then keeps the low 12 bits: -4097.5 becomes -4097 and
  // then 4095, where rounding down would give 4094; 9000.2 becomes 9000 - 2 * 4096 = 808. The
  // large polar angle 2147483520 is 2^31 - 128, the largest float below 2^31. Its low 12 bits are
  // 3968, which is 128 units or 11.25 degrees short of a full turn, hence the sine -0.195090 and
  // the cosine 0.980785.
  check("", "",
        {
            {"direction8(makeVector(0, 0, 0), makeVector(10, 0, 10))", 8, 0},
            {"direction8(makeVector(0, 0, 0), makeVector(10, 0, -10))", 6, 0},
            {"direction8(makeVector(0, 0, 0), makeVector(0, 0, -10))", 5, 0},
            {"direction8(makeVector(0, 0, 0), makeVector(-10, 0, 1))", 3, 0},
            {"direction8(makeVector(0, 0, 0), makeVector(-10, 0, 10))", 2, 0},
            {"direction8(makeVector(0, 0, 0), makeVector(-10, 0, -10))", 4, 0},
            {"direction8(makeVector(5, 0, 5), makeVector(15, 9, 6))", 7, 0},
            {"direction8(makeVector(3, 4, 5), makeVector(3, 9, 5))", 1, 0},
            {"direction8(makeVector(0, 0, 0), makeVector(0.414213, 0, 1))", 1, 0},   // on the boundary
            {"direction8(makeVector(0, 0, 0), makeVector(-0.414213, 0, -1))", 5, 0},
            {"direction8(makeVector(0, 0, 0), makeVector(0.4143, 0, 1))", 8, 0},
            {"vectorYaw(makeVector(-1, 0, 0))", 1024, 1e-3f},
            {"vectorYaw(makeVector(1, 0, 0))", 1024, 1e-3f},
            {"vectorYaw(makeVector(0, 7, -3))", 2048, 1e-3f},
            {"vectorYaw(makeVector(-2, 0, 2))", 512, 1e-3f},
            {"vectorPitch(makeVector(0, 5, 0))", 0, 0},
            {"vectorPitch(makeVector(1, 1, 0))", 512, 1e-3f},
            {"vectorPitch(makeVector(0, -3, 3))", -512, 1e-3f},
            {"wrapAngle(-1)", 4095, 0},
            {"wrapAngle(4096.9)", 0, 0},
            {"wrapAngle(-4097.5)", 4095, 0},
            {"wrapAngle(9000.2)", 808, 0},
            {"degreesToAngle(90)", 1024, 1e-3f},
            {"refX(vectorFromAngles(1024, 0))", -1, 1e-6f},
            {"refY(vectorFromAngles(0, 1024))", -1, 1e-6f},
            {"refZ(vectorFromAngles(2048, 0))", -1, 1e-6f},
            // The polar form adds 1024 after truncation: b = -0.5 reads the cosine at entry 1024, exactly 1.
            {"refY(vectorFromPolar(makeVector(2, 0, -0.5)))", 2, 0},
            {"refX(vectorFromPolar(makeVector(10, 1024, 1024)))", 10, 1e-5f},
            {"refZ(vectorFromPolar(makeVector(10, 0, 1024)))", 10, 1e-5f},
            {"refX(vectorFromPolar(makeVector(10, 0, 1024)))", 0, 0},
            // The largest truncatable angles still index the table by their low 12 bits, cosine included.
            {"refX(vectorFromPolar(makeVector(1, 2147483520, 1024)))", -0.195090f, 1e-6f},
            {"refZ(vectorFromPolar(makeVector(1, 2147483520, 1024)))", 0.980785f, 1e-6f},
            {"refY(vectorFromPolar(makeVector(1, 0, 2147483520)))", 0.980785f, 1e-6f},
            // Heading 1024 turns the offset (100, 0, 0) onto +z: the short form for pitch and roll 0.
            {"refX(offsetByAngles(makeVector(1000, 2000, 3000), makeVector(100, 0, 0), 1024, 0, 0))", 1000, 1e-3f},
            {"refZ(offsetByAngles(makeVector(1000, 2000, 3000), makeVector(100, 0, 0), 1024, 0, 0))", 3100, 1e-3f},
            {"refY(offsetByAngles(makeVector(0, 0, 0), makeVector(0, 0, 100), 0, 1024, 0))", -100, 1e-3f},
        });
}

// The later cases build on each other. v starts as (1, 2, 3), setY makes it (1, 7, 3), and adding
// (1, 1, 1) twice gives (3, 9, 5), which assignVector copies to w, so wy is 9. The motion step
// first clears w again; 100 ms at -9800 then give a velocity of -980 and move py by half of 9800 *
// 0.1 * 0.1, from 10 to -39.
TEST_F(VectorNatives, VectorArithmetic) {
  // A vector is three globals in a row, named by its first, so the declaration order matters. t0
  // and t1 form an array of references; the prologue points t1 at w, which is why writing element
  // 1 of t0 changes wy.
  check("global v = 1\nglobal vy = 2\nglobal vz = 3\n"
        "global p\nglobal py = 10\nglobal pz\nglobal w\nglobal wy\nglobal wz\n"
        "global t0\nglobal t1\n",
        "  assignReference(t1, w)\n",
        {
            {"refZ(vectorCross(makeVector(1, 0, 0), makeVector(0, 1, 0)))", 1, 0},
            {"refX(vectorCross(makeVector(0, 1, 0), makeVector(0, 0, 1)))", 1, 0},
            {"refY(vectorCross(makeVector(1, 2, 3), makeVector(4, 5, 6)))", 6, 0},
            {"refY(vectorAdd(makeVector(1, 2, 3), makeVector(4, 5, 6)))", 7, 0},
            {"refZ(vectorSubtract(makeVector(1, 2, 3), makeVector(4, 5, 7)))", -4, 0},
            {"refX(scaleXZ(makeVector(1, 2, 3), 2))", 2, 0},
            {"refY(scaleXZ(makeVector(1, 2, 3), 2))", 0, 0},
            {"refZ(scaleXZ(makeVector(1, 2, 3), 2))", 6, 0},
            {"refZ(vectorScale(makeVector(1, 2, 3), -2))", -6, 0},
            {"refY(vectorDivide(makeVector(2, 4, 6), 4))", 1, 0},
            {"vectorY(makeVector(1, 2, 3))", 2, 0},
            {"vectorManhattanLength(makeVector(-1, 2, -3.5))", 6.5f, 0},
            {"vectorEqual(makeVector(1, 2, 0), makeVector(1, 2, -0.0))", 1, 0},
            {"vectorEqual(makeVector(1, 2, 3), makeVector(1, 2, 4))", 0, 0},
            {"vectorNotEqual(makeVector(1, 2, 3), makeVector(1, 2, 4))", 1, 0},
            {"vectorNotEqual(makeVector(1, 2, 3), makeVector(1, 2, 3))", 0, 0},
            {"pointsWithinRadius(makeVector(0, 0, 0), makeVector(3, 4, 0), 5)", 1, 0},  // exactly r apart
            {"pointsWithinRadius(makeVector(0, 0, 0), makeVector(3, 4, 0), 4.99)", 0, 0},
            // A box of 100 by 10 takes x offsets up to 50 and z offsets up to 5 on both sides, corners included.
            {"pointInBox(makeVector(150, 999, 25), makeVector(100, 0, 20), 100, 10)", 1, 0},
            {"pointInBox(makeVector(50, -9, 15), makeVector(100, 0, 20), 100, 10)", 1, 0},
            {"pointInBox(makeVector(150.01, 0, 20), makeVector(100, 0, 20), 100, 10)", 0, 0},
            {"pointInBox(makeVector(100, 0, 14.99), makeVector(100, 0, 20), 100, 10)", 0, 0},
            // Setters give their value and write the component; references read it.
            {"setY(v, 7)", 7, 0},
            {"vy", 7, 0},
            {"refX(v)", 1, 0},
            {"vectorAddScaled(v, makeVector(1, 1, 1), 2)", 1, 0},
            {"vz", 5, 0},
            {"assignVector(w, v)", 1, 0},
            {"wy", 9, 0},
            {"setVectorArrayElement(t0, 1, makeVector(4, 5, 6))", 1, 0},
            {"wy", 5, 0},
            // One motion step: v = 0, acc = (0, -9800, 0), 100 ms.
            {"assignVector(w, makeVector(0, 0, 0))", 1, 0},
            {"integrateMotion(p, w, makeVector(0, -9800, 0), 100)", 1, 0},
            {"wy", -980, 1e-3f},
            {"py", 10 - 49, 1e-3f},
            {"refX(p)", 0, 0},
        });
}

// m: rows (1, 0, 0), (0, 0, -1), (0, 1, 0), position (100, 0, 0). Heading 1024 gives R = rows (0, 0, -1),
// (0, 1, 0), (1, 0, 0); the result is m's rotation times R and the position times R, as rows.
TEST_F(VectorNatives, MatrixTurns) {
  // Twelve globals in a row make a matrix: nine rotation cells row by row, then the position. r
  // has only the nine rotation cells. Globals without a value have to start at 0.
  const std::string matrices =
      "global m0 = 1\nglobal m1\nglobal m2\nglobal m3\nglobal m4\nglobal m5 = -1\n"
      "global m6\nglobal m7 = 1\nglobal m8\nglobal m9 = 100\nglobal m10\nglobal m11\n"
      "global r0\nglobal r1\nglobal r2 = -1\nglobal r3\nglobal r4 = 1\nglobal r5\nglobal r6 = 1\nglobal r7\n"
      "global r8\n"
      "global o0\nglobal o1\nglobal o2\nglobal o3\nglobal o4\nglobal o5\nglobal o6\nglobal o7\nglobal o8\n"
      "global o9\nglobal o10\nglobal o11\n"
      "global q0\nglobal q1\nglobal q2\nglobal q3\nglobal q4\nglobal q5\nglobal q6\nglobal q7\nglobal q8\n"
      "global q9\nglobal q10\nglobal q11\n";
  // Worked by rows: (1, 0, 0) picks R's first row (0, 0, -1), (0, 0, -1) gives its third row
  // negated, (-1, 0, 0), and (0, 1, 0) its second. The position is 100 times the first row.
  const float want[12] = {0, 0, -1, -1, 0, 0, 0, 1, 0, 0, 0, -100};
  std::vector<Case> cases;
  // Owns the texts that the cases point into. It has to be filled completely before c_str is
  // taken, since growing the vector moves the strings and would leave those pointers dangling.
  std::vector<std::string> exprs;
  for (int i = 0; i < 12; ++i) exprs.push_back("o" + std::to_string(i));
  for (int i = 0; i < 12; ++i) exprs.push_back("q" + std::to_string(i));
  // Both results are held to the same numbers: q3 is entry 15 and is compared with want[3], -1.
  for (int i = 0; i < 24; ++i) cases.push_back({exprs[i].c_str(), want[i % 12], 1e-6f});
  // Reads the returned matrix without a copy: as a vector it is the first row, whose z is -1.
  cases.push_back({"refZ(rotateMatrix(m0, 1024, 0, 0))", -1, 1e-6f});
  check(matrices,
        "  copyMatrix(o0, rotateMatrix(m0, 1024, 0, 0))\n"
        "  copyMatrix(q0, transformMatrix(m0, r0))\n",
        cases);
}

// Limits differ in kind. entitiesWithinRadius includes its limit, as C at 1000 shows. The XZ tests
// sum the offsets and exclude it: (30, 40) counts as 70, not 50, and fails a limit of 70. The
// squared distance to B is 2500000000, above 2^31, and comes back as -1.
TEST_F(VectorNatives, ObjectsAndProximity) {
  // distanceBand gives the 1-based place of the first radius above the distance, or 0 if there is
  // none. With 500, 501, 502 and a distance of 500 the first is not above it, so the result is 2,
  // and 12 with the added 10. The roll cases depend on order: 300 has to be read before
  // clearBodyRoll sets it to 0.
  check("", "",
        {
            {"entityDistanceSquared(objA, objB)", -1, 0},  // 50 m: the square passes 2^31
            {"entityDistanceSquared(objA, objC)", 1000000, 0},
            {"entitiesWithinHexRange(objA, objD)", 0, 0},
            {"entitiesWithinHexRange(objA, objE)", 1, 0},
            {"entitiesWithinManhattanXZ(objA, objE, 114299.5)", 0, 0},
            {"entitiesWithinManhattanXZ(objA, objE, 114300)", 1, 0},
            {"entitiesWithinRadius(objA, objC, 1000)", 1, 0},
            {"entitiesWithinRadius(objA, objC, 999)", 0, 0},
            {"entityNearPointXZ(objA, makeVector(30, 999, 40), 70)", 0, 0},
            {"entityNearPointXZ(objA, makeVector(30, 999, -40), 70.5)", 1, 0},
            // d = 500: the first radius above it is the second; the added 10 is read behind every radius.
            {"add(distanceBand(objA, makeVector(300, 0, 200), 3, 100, 600, 1000), 10)", 12, 0},
            {"add(distanceBand(objA, makeVector(300, 0, 200), 2, 100, 200), 10)", 10, 0},
            {"add(distanceBand(objA, makeVector(300, 0, 200), 3, 500, 501, 502), 10)", 12, 0},
            {"add(distanceBand(objA, makeVector(300, 0, 200), 0), 10)", 10, 0},
            {"add(distanceBand(objA, makeVector(1, 0, 1), 10, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3), 10)", 20, 0},
            {"bodyHeightOffset(objA)", 900, 0},
            {"bodyYawRef(objA)", 100, 0},
            {"bodyPitchRef(objA)", 200, 0},
            {"bodyRollRef(objA)", 300, 0},
            {"clearBodyRoll(objA, 77)", 1, 0},
            {"bodyRollRef(objA)", 0, 0},
            {"bodyYawRef(objA)", 100, 0},
            {"refX(entityPositionRef(objC))", 1000, 0},
            {"refZ(entityPositionRef(objB))", 50000, 0},
            {"instanceBodyMode(0)", -2, 0},  // bound to no object
            {"instanceBodyMode(1)", -1, 0},  // static object
            {"instanceBodyMode(2.9)", 9, 0},
            {"instanceBodyMode(3)", -1, 0},  // no parameters yet: static
            {"instanceBodyMode(4)", -2, 0},  // past the used slots
            {"instanceBodyMode(65535)", -2, 0},
            {"instanceBodyMode(65538)", -2, 0},  // not instance 2 by its low 16 bits
            {"instanceBodyMode(-1)", -2, 0},
        });
}

}  // namespace
