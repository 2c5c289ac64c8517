// Runs script statements through the natives: a program whose instance 0, of the class given, runs a body on
// message 500. What the body writes to standard error is the result; each test has a folder of its own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/address_space.h"
#include "base/frame_state.h"
#include "script/ksb_file.h"
#include "script/script_instances.h"
#include "support/stderr_capture.h"
#include "tools/ksbasm/ksbasm.h"

class ScriptCall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(addressSpaceInit(), 1);
    char pattern[] = "/tmp/vfe-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv("VANTREL_REGISTRY", (dir_ / "registry").c_str(), 1);
    setQuitFlag(0);
  }
  void TearDown() override {
    unloadScriptProgram();
    setQuitFlag(0);
    std::filesystem::remove_all(dir_);
  }

  // head: global and text lines ahead of the class.
  void load(const std::string& body, int classId = 0, const std::string& head = "") {
    unloadScriptProgram();
    const std::string source = head + "class " + std::to_string(classId) + " Caller\n  on 3 start\n  on 500 body\n" +
                               "method start\n  getParam(0)\nmethod body\n" + body;
    const KsbAssembly program = assemble(source);
    ASSERT_TRUE(program.ok()) << program.error << "\n" << source;
    const std::filesystem::path path = dir_ / "caller.ksb";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(program.bytes.data()), static_cast<std::streamsize>(program.bytes.size()));
    StderrCapture capture;
    loadScriptProgram(path.c_str(), static_cast<uint16_t>(classId), 0);
    scriptRunFrame();
    ASSERT_EQ(capture.text(), "");
  }
  std::string send() {
    StderrCapture capture;
    scriptSendMessage(0, 500);
    return capture.text();
  }
  std::string run(const std::string& body, int classId = 0, const std::string& head = "") {
    load(body, classId, head);
    return send();
  }

  std::filesystem::path dir_;
};
