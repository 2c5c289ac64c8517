// A small writer of compiled script files for tests: lays out the header, the three sections, classes,
// handlers, methods, locals, globals and code words by hand, so that tests can also make corrupt files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace ksb {

// The kind fills the low byte and the index the high half: N(633) is 0x02790002. The index is
// widened before the shift because a 16-bit value shifted as an int could overflow.
inline uint32_t cell(uint8_t kind, uint16_t index) { return kind | static_cast<uint32_t>(index) << 16; }
inline uint32_t G(uint16_t i) { return cell(0, i); }  // script global
inline uint32_t L(uint16_t i) { return cell(1, i); }  // local
inline uint32_t N(uint16_t i) { return cell(2, i); }  // native
inline uint32_t E(uint16_t i) { return cell(3, i); }  // engine global
inline uint32_t M(uint16_t i) { return cell(4, i); }  // instance variable
inline uint32_t P() { return cell(5, 0); }            // pass-through

// Nothing here is checked and the members are public, so a test can spoil any word before it calls
// bytes(). Parts refer to each other by index, which stays valid as the vectors grow.
struct Builder {
  struct Class {
    uint16_t resolver = 0xFFFF;
    uint16_t parent = 0xFFFF;
    std::vector<std::pair<uint16_t, uint16_t>> handlers;  // id, method
  };
  // firstLocal is an index into localOffsets. codeOffset counts words and leads to the method's
  // own index word, one word before its first statement.
  struct Method {
    uint32_t firstLocal;
    uint32_t codeOffset;
    uint16_t frameSize;
  };

  std::vector<uint16_t> globalOffsets;
  std::vector<uint8_t> values;
  std::vector<Class> classes;
  std::vector<Method> methods;
  std::vector<uint16_t> localOffsets;
  std::vector<uint32_t> code;
  uint32_t stamp = 0x3597DC66;

  // Offsets count words, so the value area is first padded to a multiple of 4. After 11 bytes of
  // values the next global goes to byte 12 and gets offset 3. The result is the index for G(), not
  // the offset.
  uint16_t globalBits(uint32_t bits) {
    values.resize((values.size() + 3) & ~size_t{3});
    globalOffsets.push_back(static_cast<uint16_t>(values.size() / 4));
    values.resize(values.size() + 4);
    std::memcpy(&values[values.size() - 4], &bits, 4);
    return static_cast<uint16_t>(globalOffsets.size() - 1);
  }
  uint16_t global(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return globalBits(bits);
  }
  uint16_t text(const std::string& s) {
    values.resize((values.size() + 3) & ~size_t{3});
    globalOffsets.push_back(static_cast<uint16_t>(values.size() / 4));
    values.insert(values.end(), s.begin(), s.end());
    values.push_back(0);
    return static_cast<uint16_t>(globalOffsets.size() - 1);
  }
  uint16_t addClass(uint16_t parent = 0xFFFF, uint16_t resolver = 0xFFFF) {
    classes.push_back({resolver, parent, {}});
    return static_cast<uint16_t>(classes.size() - 1);
  }
  // The class must exist already; the method may be added later, since just its index is stored.
  void on(uint16_t cls, uint16_t id, uint16_t method) { classes[cls].handlers.push_back({id, method}); }

  // Starts a method with `locals` locals (local j at frame cell j); its statements follow.
  uint16_t method(uint16_t locals = 0) {
    const auto index = static_cast<uint16_t>(methods.size());
    methods.push_back({static_cast<uint32_t>(localOffsets.size()), static_cast<uint32_t>(code.size()), locals});
    for (uint16_t j = 0; j < locals; ++j) localOffsets.push_back(j);
    code.push_back(index);
    return index;
  }
  // Appends a statement (cells in postfix order); returns the word index of its jump word.
  size_t stmt(const std::vector<uint32_t>& cells, int16_t onTrue = 1, int16_t onFalse = 1) {
    // The root ends up right before the jump word; an empty list leaves the count word, 0, in that
    // place.
    code.push_back(static_cast<uint32_t>(cells.size()));
    code.insert(code.end(), cells.begin(), cells.end());
    code.push_back(jumps(onTrue, onFalse));
    return code.size() - 1;
  }
  // A statement that ends the method whatever its result.
  size_t last(const std::vector<uint32_t>& cells) { return stmt(cells, -1, -1); }
  // Going through uint16_t keeps a negative offset out of the other half: jumps(-1, 1) is
  // 0x0001FFFF.
  static uint32_t jumps(int16_t onTrue, int16_t onFalse) {
    return static_cast<uint16_t>(onTrue) | static_cast<uint32_t>(static_cast<uint16_t>(onFalse)) << 16;
  }
  // Points a jump word at the statement that starts at word `target`.
  void setJumps(size_t jumpWord, long trueTarget, long falseTarget) {
    // Distances run from the jump word itself, in words, and must fit 16 signed bits.
    auto rel = [&](long t) { return static_cast<int16_t>(t - static_cast<long>(jumpWord)); };
    code[jumpWord] = jumps(rel(trueTarget), rel(falseTarget));
  }
  size_t here() const { return code.size(); }

  uint32_t globalsBytes() const { return static_cast<uint32_t>(4 + 2 * globalOffsets.size() + values.size()); }
  uint32_t handlerCount() const {
    uint32_t n = 0;
    for (const Class& c : classes) n += static_cast<uint32_t>(c.handlers.size());
    return n;
  }
  uint32_t classesBytes() const { return static_cast<uint32_t>(4 + 8 * classes.size() + 4 * handlerCount()); }
  // These file positions must follow the order in which bytes() writes. Two floats and the text
  // "ab" make 4 + 6 + 11 = 21 bytes of globals, so the classes start at 20 + 21 = 41.
  size_t classesAt() const { return 20 + globalsBytes(); }
  size_t methodsAt() const { return classesAt() + classesBytes(); }
  // The 8 covers two count words, that of the methods and that of the locals.
  size_t localsAt() const { return methodsAt() + 8 + 12 * methods.size(); }
  size_t codeAt() const { return localsAt() + 2 * localOffsets.size(); }

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) { out.insert(out.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); };
    auto u16 = [&](uint16_t v) { out.insert(out.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 2); };
    u32(0);
    u32(globalsBytes());
    u32(classesBytes());
    u32(0);
    u32(stamp);
    u32(static_cast<uint32_t>(globalOffsets.size()));
    for (uint16_t o : globalOffsets) u16(o);
    out.insert(out.end(), values.begin(), values.end());
    u32(static_cast<uint32_t>(classes.size()));
    std::vector<std::pair<uint16_t, uint16_t>> map;
    for (const Class& c : classes) {
      // A copy is sorted, so on() may be called in any order and the builder stays unchanged.
      auto h = c.handlers;
      std::sort(h.begin(), h.end());
      u16(c.resolver);
      u16(c.parent);
      u16(static_cast<uint16_t>(h.size()));
      // The map's size before this class is added is the index of its first handler, so the append
      // must come after this.
      u16(static_cast<uint16_t>(map.size()));
      map.insert(map.end(), h.begin(), h.end());
    }
    for (auto& e : map) {
      u16(e.first);
      u16(e.second);
    }
    u32(static_cast<uint32_t>(methods.size()));
    for (const Method& m : methods) {
      u32(m.firstLocal);
      u32(m.codeOffset);
      u16(0);
      u16(m.frameSize);
    }
    u32(static_cast<uint32_t>(localOffsets.size()));
    for (uint16_t o : localOffsets) u16(o);
    for (uint32_t w : code) u32(w);
    return out;
  }
};

inline bool writeFile(const std::string& path, const std::vector<uint8_t>& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // The file is closed even after a short write, and a failed close counts as failure because
  // buffered data may be lost.
  return std::fclose(f) == 0 && ok;
}

// The caller must keep the whole field inside the data. memcpy is used because fields may stand
// off their natural alignment.
inline void put32(std::vector<uint8_t>& d, size_t at, uint32_t v) { std::memcpy(&d[at], &v, 4); }
inline void put16(std::vector<uint8_t>& d, size_t at, uint16_t v) { std::memcpy(&d[at], &v, 2); }

}  // namespace ksb
