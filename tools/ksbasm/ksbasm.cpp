/*
 * Turns script source text into the bytes of a compiled script, or into one error message with its
 * line. assemble() runs three stages in order: tokenize() cuts the text into tokens, Parser builds
 * a Source from them, and Emitter lays that Source out as bytes. The parser only records the names
 * of methods, parents, labels and operands; the emitter resolves them, so a name may be used
 * before the line that defines it. Literals become globals while code is emitted, so the code is
 * built before the globals section that precedes it in the output. A source error in any stage is
 * thrown as AsmError, so the first one ends the run.
 */
#include "tools/ksbasm/ksbasm.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "script/native_table.h"

namespace {

constexpr uint32_t kVersionStamp = 0x3597DC66u;
// Marks an absent parent or resolver in the class table, and doubles as the largest 16-bit value
// in the limit checks. Class numbers stop at kNone - 1, so no real class can be taken for "none".
constexpr uint16_t kNone = 0xFFFF;
// The 'resolver' attribute of a class accepts 0 to kResolverCount - 1, that is 0 to 72.
constexpr int kResolverCount = 73;

// Low half of each code cell; the upper half holds an index or id. The numbers are written to the
// output as they stand, so renumbering them changes the format.
enum CellKind : uint8_t { kGlobal = 0, kLocal = 1, kNative = 2, kEngineGlobal = 3, kMember = 4, kPass = 5 };

// Thrown inside the assembler only; assemble() turns it into the error text.
struct AsmError {
  int line;
  std::string text;
};

// Callers rely on this not returning: in flatten(), an unknown name would otherwise run on from
// the Name case into the Call case.
[[noreturn]] void fail(int line, std::string text) { throw AsmError{line, std::move(text)}; }

// ---- tokens ----

enum class Tok { Ident, Number, String, Punct, Newline, End };

struct Token {
  Tok kind;
  std::string text;  // identifier, punctuation, or the decoded string
  float number = 0.0f;
  int line = 0;
};

// Compares ASCII ranges, so the locale has no say and a byte above 127 is no letter, whether char
// is signed or not.
bool isIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentChar(char c) { return isIdentStart(c) || isDigit(c); }

// Returns -1 for anything but a hex digit; the \x escape uses the same value for input that ends
// too early.
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Newlines inside parentheses or brackets are dropped, so a statement may run over several lines.
std::vector<Token> tokenize(const std::string& src) {
  std::vector<Token> out;
  int line = 1;
  // While this is not empty, newlines give no token; its last entry is the line to blame if the
  // input ends inside a bracket. Either closer pops either opener: a mismatch such as "f(a]" is
  // left to the parser, which wants ',' or ')' there.
  std::vector<int> open;  // lines of the parentheses and brackets still open
  size_t i = 0;
  const size_t n = src.size();
  while (i < n) {
    const char c = src[i];
    // A '#' comment stops in front of its '\n', so the line end still arrives here and closes the
    // statement before the comment.
    if (c == '\n') {
      if (open.empty()) out.push_back({Tok::Newline, "", 0.0f, line});
      ++line;
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      while (i < n && src[i] != '\n') ++i;
    } else if (isIdentStart(c)) {
      size_t j = i;
      while (j < n && isIdentChar(src[j])) ++j;
      out.push_back({Tok::Ident, src.substr(i, j - i), 0.0f, line});
      i = j;
    } else if (isDigit(c) || ((c == '-' || c == '+' || c == '.') && i + 1 < n &&
                              (isDigit(src[i + 1]) || (src[i + 1] == '.' && i + 2 < n && isDigit(src[i + 2]))))) {
      // A sign belongs to the number when a digit, or a point and a digit, follows; there are no
      // arithmetic operators, so "1-2" gives the two tokens 1 and -2. The scan is greedy: "12abc"
      // and "1.2.3" are taken whole and then refused by the check on strtof's end pointer, while
      // the '-' in "1e-5" is kept because it follows an 'e'.
      size_t j = i + 1;
      while (j < n && (isIdentChar(src[j]) || src[j] == '.' ||
                       ((src[j] == '+' || src[j] == '-') && strchr("eEpP", src[j - 1]))))
        ++j;
      const std::string text = src.substr(i, j - i);
      char* end = nullptr;
      errno = 0;
      const float v = std::strtof(text.c_str(), &end);
      if (end != text.c_str() + text.size()) fail(line, "bad number '" + text + "'");
      // ERANGE covers both ends of the range. Overflow returns a huge value and is refused, as
      // with "1e50"; underflow returns zero or a tiny value and is accepted, as with "1e-50".
      if (errno == ERANGE && (v > 1.0f || v < -1.0f)) fail(line, "number out of range '" + text + "'");
      out.push_back({Tok::Number, text, v, line});
      i = j;
    } else if (c == '"') {
      std::string s;
      ++i;
      for (;;) {
        // A text must close on its own line, even inside parentheses, where a newline is otherwise
        // ignored. A line break in the text is written as \n.
        if (i >= n || src[i] == '\n') fail(line, "unterminated text");
        char d = src[i++];
        if (d == '"') break;
        if (d == '\\') {
          if (i >= n) fail(line, "unterminated text");
          const char e = src[i++];
          switch (e) {
            case 'n': d = '\n'; break;
            case 't': d = '\t'; break;
            case 'r': d = '\r'; break;
            case '\\': d = '\\'; break;
            case '"': d = '"'; break;
            case 'x': {
              // Exactly two hex digits: \x41 is 4 * 16 + 1 = 65, 'A'. \x00 is refused because
              // texts are stored zero-terminated and would be cut short there.
              const int h = i < n ? hexValue(src[i]) : -1;
              const int l = i + 1 < n ? hexValue(src[i + 1]) : -1;
              if (h < 0 || l < 0 || (h == 0 && l == 0)) fail(line, "bad \\x escape in text");
              d = static_cast<char>(h * 16 + l);
              i += 2;
              break;
            }
            default: fail(line, std::string("unknown escape \\") + e + " in text");
          }
        }
        s += d;
      }
      out.push_back({Tok::String, s, 0.0f, line});
    } else if (strchr("()[],:?=", c)) {
      if (c == '(' || c == '[') open.push_back(line);
      if ((c == ')' || c == ']') && !open.empty()) open.pop_back();
      out.push_back({Tok::Punct, std::string(1, c), 0.0f, line});
      ++i;
    } else {
      fail(line, std::string("unexpected character '") + c + "'");
    }
  }
  if (!open.empty()) fail(open.back(), "unclosed parenthesis");
  // Closes a last line that has no '\n' of its own, so expectNewline() holds there too. End must
  // stay the last token: peek() and next() stop on it.
  out.push_back({Tok::Newline, "", 0.0f, line});
  out.push_back({Tok::End, "", 0.0f, line});
  return out;
}

// ---- parse tree ----

struct Expr {
  enum Kind { Name, Number, Text, Call, Engine, Member, Pass } kind;
  std::string name;  // name, text, or native name
  float number = 0.0f;
  uint32_t id = 0;  // engine-global or member id
  int line = 0;
  std::vector<std::unique_ptr<Expr>> args;
};

struct Target {
  enum Kind { Next, End, Label } kind = Next;
  // Lets emitMethod() tell an omitted target from a written 'next', which is an error on the last
  // statement.
  bool given = false;  // written in the source (a default Next on the last statement means end)
  std::string label;
  int line = 0;
};

struct Statement {
  std::unique_ptr<Expr> expr;
  Target onTrue, onFalse;
  int line = 0;
};

struct Method {
  std::string name;
  int line = 0;
  std::vector<std::string> locals;
  std::vector<Statement> statements;
  // Several labels may map to the same index. A label is entered just before its statement is
  // appended, so the index is always that of an existing statement.
  std::map<std::string, size_t> labels;  // label -> statement index
};

struct Handler {
  uint32_t id;
  std::string method;
  int line;
};

struct ClassDef {
  uint32_t index;
  std::string name;
  std::string parentName;  // empty: none
  // -1 means no number was given. If parentName is set as well, buildClasses() uses the name.
  int parentIndex = -1;    // used when given as a number
  uint32_t resolver = kNone;
  int line = 0;
  std::vector<Handler> handlers;
};

struct GlobalDef {
  std::string name;
  bool isText = false;
  float value = 0.0f;
  std::string text;
  int line = 0;
};

struct Source {
  std::vector<GlobalDef> globals;
  std::vector<ClassDef> classes;
  std::vector<Method> methods;
};

class Parser {
 public:
  explicit Parser(std::vector<Token> toks) : t_(std::move(toks)) {}

  // The first word of a line picks the rule. The six keywords are special only in that place, so
  // none of them can begin a line as a label or a call, yet they read as ordinary names further
  // along. The result is moved out at the end, so a Parser is good for one call.
  Source parse() {
    while (peek().kind != Tok::End) {
      if (peek().kind == Tok::Newline) {
        ++p_;
        continue;
      }
      const Token& first = peek();
      if (first.kind == Tok::Ident && first.text == "global") {
        parseGlobal(false);
      } else if (first.kind == Tok::Ident && first.text == "text") {
        parseGlobal(true);
      } else if (first.kind == Tok::Ident && first.text == "class") {
        parseClass();
      } else if (first.kind == Tok::Ident && first.text == "on") {
        parseHandler();
      } else if (first.kind == Tok::Ident && first.text == "method") {
        parseMethod();
      } else if (first.kind == Tok::Ident && first.text == "local") {
        parseLocals();
      } else {
        parseStatementLine();
      }
    }
    if (pendingLabel_) fail(pendingLabelLine_, "label '" + pendingLabelName_ + "' has no statement after it");
    return std::move(src_);
  }

 private:
  // The index is clamped to the last token, so looking ahead past the input yields End instead of
  // reading out of bounds.
  const Token& peek(size_t k = 0) const { return t_[std::min(p_ + k, t_.size() - 1)]; }
  // Does not step past End; repeated calls there keep returning it, and the caller's check on the
  // token kind then reports the error.
  const Token& next() { return t_[p_ < t_.size() - 1 ? p_++ : p_]; }
  bool isPunct(const Token& t, char c) const { return t.kind == Tok::Punct && t.text[0] == c; }

  void expectNewline() {
    const Token& t = next();
    if (t.kind != Tok::Newline) fail(t.line, "unexpected '" + t.text + "' at end of line");
  }
  std::string expectIdent(const char* what) {
    const Token& t = next();
    if (t.kind != Tok::Ident) fail(t.line, std::string("expected ") + what);
    return t.text;
  }
  // Numbers arrive as floats. Whole values up to 65535 are exact in a float, so comparing with the
  // truncated value is enough to refuse fractions: 3.5 becomes 3 and no longer matches.
  uint32_t expectWhole(const char* what, uint32_t max) {
    const Token& t = next();
    if (t.kind != Tok::Number || t.number < 0.0f || t.number != static_cast<float>(static_cast<uint32_t>(t.number)) ||
        t.number > static_cast<float>(max))
      fail(t.line, std::string("expected ") + what + " (a whole number from 0 to " + std::to_string(max) + ")");
    return static_cast<uint32_t>(t.number);
  }

  // Called before a global, class or method begins. A label still waiting for its statement must
  // fail here, or it would attach to the first statement of a later method.
  void closeMethodContext() {
    if (pendingLabel_) fail(pendingLabelLine_, "label '" + pendingLabelName_ + "' has no statement after it");
    method_ = nullptr;
  }

  // Globals, classes and methods share one set of names. Locals and labels are checked within
  // their method instead, so a local may bear the name of a global and then hides it in flatten().
  void checkNameFree(const std::string& name, int line) {
    if (topNames_.count(name)) fail(line, "name '" + name + "' is already defined");
    topNames_.insert({name, line});
  }

  void parseGlobal(bool isText) {
    const int line = next().line;
    closeMethodContext();
    // Ends the class as well, so an 'on' line after a global is refused until the next 'class'.
    klass_ = nullptr;
    GlobalDef g;
    g.line = line;
    g.isText = isText;
    g.name = expectIdent("a global name");
    checkNameFree(g.name, line);
    if (isText) {
      const Token& t = next();
      if (t.kind != Tok::String) fail(t.line, "expected a text in quotes");
      g.text = t.text;
    } else if (isPunct(peek(), '=')) {
      ++p_;
      const Token& t = next();
      if (t.kind != Tok::Number) fail(t.line, "expected a number after '='");
      g.value = t.number;
    }
    expectNewline();
    src_.globals.push_back(std::move(g));
  }

  void parseClass() {
    const int line = next().line;
    closeMethodContext();
    ClassDef c;
    c.line = line;
    c.index = expectWhole("a class number", kNone - 1);
    c.name = expectIdent("a class name");
    checkNameFree(c.name, line);
    // Attributes may come in either order, and the loop ends at the first token that is not an
    // identifier. 'parent' takes a number or a name, stored in separate fields because a name can
    // only be matched once all classes are read.
    while (peek().kind == Tok::Ident) {
      const std::string word = next().text;
      if (word == "parent") {
        if (peek().kind == Tok::Number)
          c.parentIndex = static_cast<int>(expectWhole("a parent class number", kNone - 1));
        else
          c.parentName = expectIdent("a parent class");
      } else if (word == "resolver") {
        c.resolver = expectWhole("a resolver index", kResolverCount - 1);
      } else {
        fail(line, "unknown class attribute '" + word + "'");
      }
    }
    expectNewline();
    // The class number is the row in the emitted table, so two classes with the same number would
    // claim one row.
    for (const ClassDef& other : src_.classes)
      if (other.index == c.index) fail(line, "class number " + std::to_string(c.index) + " is already defined");
    src_.classes.push_back(std::move(c));
    klass_ = &src_.classes.back();
  }

  void parseHandler() {
    const int line = next().line;
    if (!klass_) fail(line, "'on' outside a class");
    const uint32_t id = expectWhole("a state or message id", kNone);
    if (id <= 2) fail(line, "ids 0 to 2 never have handlers");
    const std::string method = expectIdent("a method name");
    expectNewline();
    for (const Handler& h : klass_->handlers)
      if (h.id == id) fail(line, "class '" + klass_->name + "' already handles " + std::to_string(id));
    klass_->handlers.push_back({id, method, line});
  }

  void parseMethod() {
    const int line = next().line;
    closeMethodContext();
    klass_ = nullptr;
    Method m;
    m.line = line;
    m.name = expectIdent("a method name");
    checkNameFree(m.name, line);
    expectNewline();
    src_.methods.push_back(std::move(m));
    method_ = &src_.methods.back();
  }

  // Locals take their index from the order of declaration, across all 'local' lines of the method.
  // Operands are resolved after parsing, so a 'local' line counts for the whole method, including
  // statements above it.
  void parseLocals() {
    const int line = next().line;
    if (!method_) fail(line, "'local' outside a method");
    for (;;) {
      const std::string name = expectIdent("a local name");
      for (const std::string& l : method_->locals)
        if (l == name) fail(line, "local '" + name + "' is already defined");
      method_->locals.push_back(name);
      if (!isPunct(peek(), ',')) break;
      ++p_;
    }
    expectNewline();
  }

  Target parseTarget() {
    const Token& t = next();
    if (t.kind != Tok::Ident) fail(t.line, "expected a label, 'end' or 'next'");
    Target g;
    g.line = t.line;
    g.given = true;
    if (t.text == "end") {
      g.kind = Target::End;
    } else if (t.text == "next") {
      g.kind = Target::Next;
    } else {
      g.kind = Target::Label;
      g.label = t.text;
    }
    return g;
  }

  void parseStatementLine() {
    const int line = peek().line;
    if (!method_) fail(line, "statement outside a method");
    // An identifier directly followed by ':' is a label. This has to be tested before the
    // expression is parsed, since ':' also introduces the false target.
    if (peek().kind == Tok::Ident && isPunct(peek(1), ':')) {
      const std::string label = next().text;
      ++p_;
      if (method_->labels.count(label) || (pendingLabel_ && pendingLabelName_ == label) ||
          std::find(extraLabels_.begin(), extraLabels_.end(), label) != extraLabels_.end() || label == "end" ||
          label == "next")
        fail(line, "label '" + label + "' is already defined");
      // Only the newest label is kept in pendingLabelName_; older ones move to extraLabels_. With
      // "a:", "b:" and "f()" on three lines, 'a' moves over when 'b' is read, and f() then binds
      // both to its index.
      if (pendingLabel_) extraLabels_.push_back(pendingLabelName_);
      pendingLabel_ = true;
      pendingLabelName_ = label;
      pendingLabelLine_ = line;
      if (peek().kind == Tok::Newline) {
        ++p_;
        return;
      }
    }
    Statement s;
    s.line = line;
    s.expr = parseExpr();
    // Both targets are optional and independent: "f() : end" leaves the true side at its default,
    // Next.
    if (isPunct(peek(), '?')) {
      ++p_;
      s.onTrue = parseTarget();
    }
    if (isPunct(peek(), ':')) {
      ++p_;
      s.onFalse = parseTarget();
    }
    expectNewline();
    if (pendingLabel_) {
      // The statement is not appended yet, so the current size is the index it is about to get.
      method_->labels[pendingLabelName_] = method_->statements.size();
      for (const std::string& l : extraLabels_) method_->labels[l] = method_->statements.size();
      extraLabels_.clear();
      pendingLabel_ = false;
    }
    method_->statements.push_back(std::move(s));
  }

  std::unique_ptr<Expr> parseExpr() {
    const Token& t = next();
    auto e = std::make_unique<Expr>();
    e->line = t.line;
    if (t.kind == Tok::Number) {
      e->kind = Expr::Number;
      e->number = t.number;
    } else if (t.kind == Tok::String) {
      e->kind = Expr::Text;
      e->name = t.text;
    } else if (t.kind == Tok::Ident) {
      // 'engine' and 'member' are special only before '['; elsewhere they are plain names. 'pass'
      // is special wherever an expression starts, so it cannot refer to a local or global.
      if ((t.text == "engine" || t.text == "member") && isPunct(peek(), '[')) {
        ++p_;
        e->kind = t.text == "engine" ? Expr::Engine : Expr::Member;
        e->id = expectWhole(t.text == "engine" ? "an engine-global id" : "a member id", kNone);
        if (!isPunct(next(), ']')) fail(t.line, "expected ']'");
      } else if (t.text == "pass") {
        e->kind = Expr::Pass;
      } else if (isPunct(peek(), '(')) {
        ++p_;
        e->kind = Expr::Call;
        e->name = t.text;
        if (isPunct(peek(), ')')) {
          ++p_;
        } else {
          // Each operand is a full expression, so calls nest by recursion. "f()" skips the loop,
          // and "f(a,)" fails because parseExpr() meets the ')' where an operand has to start.
          for (;;) {
            e->args.push_back(parseExpr());
            const Token& sep = next();
            if (isPunct(sep, ')')) break;
            if (!isPunct(sep, ',')) fail(sep.line, "expected ',' or ')' in the operands of '" + e->name + "'");
          }
        }
      } else {
        e->kind = Expr::Name;
        e->name = t.text;
      }
    } else {
      fail(t.line, t.kind == Tok::Newline ? "expected an expression" : "unexpected '" + t.text + "'");
    }
    return e;
  }

  // Not changed after construction, so the Token references handed out by peek() and next() stay
  // valid while parsing goes on.
  std::vector<Token> t_;
  size_t p_ = 0;
  Source src_;
  // Pointers into src_ stay valid: a vector element is only referenced until the next push into that vector.
  ClassDef* klass_ = nullptr;
  // Null outside a method, which is how a stray 'local' or statement is recognised.
  Method* method_ = nullptr;
  std::map<std::string, int> topNames_;
  bool pendingLabel_ = false;
  std::string pendingLabelName_;
  int pendingLabelLine_ = 0;
  std::vector<std::string> extraLabels_;
};

// ---- output ----

void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// Copies the bit pattern without converting the value: 1.0f gives 0x3F800000.
uint32_t floatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Keeps a reference to the Source, which must outlive it. emit() adds to the member tables without
// clearing them, so each Emitter serves for one call.
class Emitter {
 public:
  explicit Emitter(const Source& s) : src_(s) {}

  std::vector<uint8_t> emit() {
    // Named globals keep their declaration order; constants follow in first-use order.
    for (size_t i = 0; i < src_.globals.size(); ++i) {
      const GlobalDef& g = src_.globals[i];
      // The position in globals_ is the index code cells use, so entries may be appended but not
      // reordered once code has been emitted.
      globalIndex_[g.name] = static_cast<uint32_t>(i);
      if (g.isText)
        globals_.push_back({true, 0, g.text, g.line});
      else
        globals_.push_back({false, floatBits(g.value), {}, g.line});
    }
    // All method indices are known before class handlers are resolved, so a class may name a
    // method that comes later in the source.
    for (size_t i = 0; i < src_.methods.size(); ++i) methodIndex_[src_.methods[i].name] = static_cast<uint32_t>(i);
    if (src_.methods.size() > kNone) fail(src_.methods[kNone].line, "too many methods");

    std::vector<uint8_t> code, localOffsets, methodTable;
    uint32_t localCount = 0;
    for (size_t m = 0; m < src_.methods.size(); ++m) {
      const Method& method = src_.methods[m];
      if (method.locals.size() > kNone) fail(method.line, "too many locals");
      // One 12-byte row per method: first entry in the local table, code start in 32-bit words
      // from the start of the code block, a zero, and the number of locals. The row must be
      // written before emitMethod() grows the code, or the start would be wrong.
      put32(methodTable, localCount);
      put32(methodTable, static_cast<uint32_t>(code.size() / 4));
      put16(methodTable, 0);
      put16(methodTable, static_cast<uint32_t>(method.locals.size()));
      for (size_t j = 0; j < method.locals.size(); ++j) put16(localOffsets, static_cast<uint32_t>(j));
      localCount += static_cast<uint32_t>(method.locals.size());
      emitMethod(method, static_cast<uint32_t>(m), code);
    }

    // Must come after the loop above: flatten() has been adding literals to globals_, and a
    // literal added later would be missing from this section.
    std::vector<uint8_t> globals = buildGlobals();
    std::vector<uint8_t> classes = buildClasses();

    std::vector<uint8_t> methods;
    put32(methods, static_cast<uint32_t>(src_.methods.size()));
    methods.insert(methods.end(), methodTable.begin(), methodTable.end());
    put32(methods, localCount);
    methods.insert(methods.end(), localOffsets.begin(), localOffsets.end());
    methods.insert(methods.end(), code.begin(), code.end());

    std::vector<uint8_t> out;
    // Five header words come first. The second and third are the byte sizes of the globals and
    // classes sections; the methods section follows them and has no size of its own here.
    put32(out, 0);
    put32(out, static_cast<uint32_t>(globals.size()));
    put32(out, static_cast<uint32_t>(classes.size()));
    put32(out, 0);
    put32(out, kVersionStamp);
    out.insert(out.end(), globals.begin(), globals.end());
    out.insert(out.end(), classes.begin(), classes.end());
    out.insert(out.end(), methods.begin(), methods.end());
    return out;
  }

 private:
  struct GlobalCell {
    bool isText;
    uint32_t bits;
    std::string text;
    int line;
  };

  // Equal literals share one global. The key is the bit pattern, so 0.0 and -0.0 stay apart. Named
  // globals are not in the pool, so a literal 5 does not share a cell with a global declared as 5.
  uint32_t constantIndex(float v, int line) {
    const uint32_t bits = floatBits(v);
    auto it = numberPool_.find(bits);
    if (it != numberPool_.end()) return it->second;
    const uint32_t index = newGlobal(line);
    globals_.push_back({false, bits, {}, line});
    numberPool_[bits] = index;
    return index;
  }

  uint32_t textIndex(const std::string& s, int line) {
    auto it = textPool_.find(s);
    if (it != textPool_.end()) return it->second;
    const uint32_t index = newGlobal(line);
    globals_.push_back({true, 0, s, line});
    textPool_[s] = index;
    return index;
  }

  // Checks the limit before the caller appends: index 65535 is the last that fits the upper half
  // of a cell.
  uint32_t newGlobal(int line) {
    if (globals_.size() >= kNone + 1u) fail(line, "too many globals");
    return static_cast<uint32_t>(globals_.size());
  }

  // Kind in the low half, index in the upper: local 2 is 1 | (2 << 16) = 0x00020001. An index
  // above 65535 would lose its high bits.
  static uint32_t cell(CellKind kind, uint32_t index) { return kind | (index << 16); }

  // Appends the expression in postfix order, so each native's cell follows those of its operands.
  // Every kind of expression adds at least one cell, which emitMethod() relies on for its jump
  // values.
  void flatten(const Expr& e, const Method& m, std::vector<uint32_t>& cells) {
    switch (e.kind) {
      case Expr::Number: cells.push_back(cell(kGlobal, constantIndex(e.number, e.line))); return;
      case Expr::Text: cells.push_back(cell(kGlobal, textIndex(e.name, e.line))); return;
      case Expr::Engine: cells.push_back(cell(kEngineGlobal, e.id)); return;
      case Expr::Member: cells.push_back(cell(kMember, e.id)); return;
      case Expr::Pass: cells.push_back(cell(kPass, 0)); return;
      case Expr::Name: {
        // Locals are searched before globals, so the local wins when both have the name.
        for (size_t j = 0; j < m.locals.size(); ++j)
          if (m.locals[j] == e.name) {
            cells.push_back(cell(kLocal, static_cast<uint32_t>(j)));
            return;
          }
        auto g = globalIndex_.find(e.name);
        if (g != globalIndex_.end()) {
          cells.push_back(cell(kGlobal, g->second));
          return;
        }
        if (findNativeByName(e.name.c_str()) >= 0)
          fail(e.line, "native '" + e.name + "' is called with parentheses: " + e.name + "(...)");
        fail(e.line, "unknown name '" + e.name + "'");
      }
      case Expr::Call: {
        const int index = findNativeByName(e.name.c_str());
        if (index < 0) fail(e.line, "unknown native '" + e.name + "'");
        // Operand 0 ends right before the native's cell, operand 1 before operand 0, and so on.
        for (size_t a = e.args.size(); a-- > 0;) flatten(*e.args[a], m, cells);
        cells.push_back(cell(kNative, static_cast<uint32_t>(index)));
        return;
      }
    }
  }

  void emitMethod(const Method& m, uint32_t index, std::vector<uint8_t>& code) {
    if (m.statements.empty()) fail(m.line, "method '" + m.name + "' has no statements");
    std::vector<std::vector<uint32_t>> cells(m.statements.size());
    std::vector<int64_t> start(m.statements.size()), jumpWord(m.statements.size());
    // First pass: fixes the position of each statement, so that jumps to later labels can be
    // computed. A statement is a cell count, its cells and a jump word, and one word for the
    // method index precedes them all. In the first method, a statement with two cells has start 1
    // and jumpWord 4, and the next one starts at 5.
    int64_t word = static_cast<int64_t>(code.size() / 4) + 1;
    for (size_t s = 0; s < m.statements.size(); ++s) {
      flatten(*m.statements[s].expr, m, cells[s]);
      start[s] = word;
      jumpWord[s] = word + 1 + static_cast<int64_t>(cells[s].size());
      word = jumpWord[s] + 1;
    }
    put32(code, index);
    for (size_t s = 0; s < m.statements.size(); ++s) {
      const Statement& st = m.statements[s];
      auto jump = [&](const Target& t) -> uint32_t {
        // Distances count from the jump word itself, so the following statement is always 1 away.
        int64_t j = 1;
        if (t.kind == Target::End) return 0xFFFF;
        if (t.kind == Target::Next) {
          if (s + 1 == m.statements.size()) {
            if (t.given) fail(t.line, "'next' after the last statement of a method");
            return 0xFFFF;
          }
        } else {
          auto it = m.labels.find(t.label);
          if (it == m.labels.end()) fail(t.line, "unknown label '" + t.label + "'");
          // With start 1 and jumpWord 4, a jump back to the same statement is 1 - 4 = -3, stored
          // as 0xFFFD. The distance -1 would equal the end mark 0xFFFF but cannot occur: a
          // statement has at least one cell, so its start lies at least 2 before its jump word.
          j = start[it->second] - jumpWord[s];
        }
        if (j < -32768 || j > 32767) fail(t.line, "jump too far");
        return static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(j)));
      };
      const uint32_t onTrue = jump(st.onTrue), onFalse = jump(st.onFalse);
      put32(code, static_cast<uint32_t>(cells[s].size()));
      for (uint32_t c : cells[s]) put32(code, c);
      // True target in the low half, false in the upper: "? next : end" before the last statement
      // gives 0xFFFF0001.
      put32(code, onTrue | (onFalse << 16));
    }
  }

  std::vector<uint8_t> buildGlobals() {
    // Number cells first, then the texts, each text starting on a whole cell.
    std::vector<uint8_t> values;
    // Indexed like globals_, so putting the numbers ahead of the texts moves the values without
    // changing the indices that the code uses.
    std::vector<uint32_t> offsets(globals_.size());
    for (size_t i = 0; i < globals_.size(); ++i)
      if (!globals_[i].isText) {
        offsets[i] = static_cast<uint32_t>(values.size() / 4);
        put32(values, globals_[i].bits);
      }
    for (size_t i = 0; i < globals_.size(); ++i)
      if (globals_[i].isText) {
        offsets[i] = static_cast<uint32_t>(values.size() / 4);
        values.insert(values.end(), globals_[i].text.begin(), globals_[i].text.end());
        // Adds at least one zero, then pads to a whole cell: "abc" takes 4 bytes, "abcd" takes 8,
        // and an empty text still takes 4.
        do values.push_back(0);
        while (values.size() % 4);
      }
    // Offsets are stored in 16 bits and count cells from the start of the values. Only a global's
    // start has to fit, so the last text may run beyond cell 65535. As each global takes at least
    // one cell, this also catches too many named globals.
    for (size_t i = 0; i < offsets.size(); ++i)
      if (offsets[i] > kNone) fail(globals_[i].line, "the globals take more than 65536 cells");
    std::vector<uint8_t> out;
    put32(out, static_cast<uint32_t>(globals_.size()));
    for (uint32_t o : offsets) put16(out, o);
    out.insert(out.end(), values.begin(), values.end());
    return out;
  }

  std::vector<uint8_t> buildClasses() {
    uint32_t count = 0;
    std::map<std::string, uint32_t> byName;
    for (const ClassDef& c : src_.classes) {
      // The table has a row for each number up to the highest one used: a lone class 186 gives 187
      // rows, 186 of them empty.
      count = std::max(count, c.index + 1);
      byName[c.name] = c.index;
    }
    std::vector<const ClassDef*> byIndex(count, nullptr);
    std::vector<uint32_t> parents(count, kNone);
    for (const ClassDef& c : src_.classes) byIndex[c.index] = &c;
    for (const ClassDef& c : src_.classes) {
      uint32_t parent = kNone;
      if (!c.parentName.empty()) {
        auto it = byName.find(c.parentName);
        if (it == byName.end()) fail(c.line, "unknown parent class '" + c.parentName + "'");
        parent = it->second;
      } else if (c.parentIndex >= 0) {
        parent = static_cast<uint32_t>(c.parentIndex);
        // The range test must come first, as byIndex has only count entries. A number that falls
        // in a gap between classes is refused too.
        if (parent >= count || !byIndex[parent])
          fail(c.line, "parent class " + std::to_string(parent) + " is not defined");
      }
      parents[c.index] = parent;
    }
    // The handler search climbs the parents until none: a cycle would never end.
    for (const ClassDef& c : src_.classes) {
      uint32_t p = parents[c.index];
      // Meeting the class itself finds a cycle it belongs to. The step count ends the walk when
      // the class only leads into a cycle among its ancestors, as when A's parent is B and B is
      // its own parent; a sound chain has fewer than count steps.
      for (uint32_t steps = 0; p != kNone; p = parents[p])
        if (p == c.index || ++steps > count) fail(c.line, "class '" + c.name + "' is its own ancestor");
    }

    std::vector<uint8_t> table, map;
    uint32_t handlerCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const ClassDef* c = byIndex[i];
      std::vector<Handler> handlers;
      if (c) {
        handlers = c->handlers;
        // Sorts a copy by id, so the map lists each class's handlers in ascending order whatever
        // their order in the source.
        std::sort(handlers.begin(), handlers.end(), [](const Handler& a, const Handler& b) { return a.id < b.id; });
        if (handlerCount + handlers.size() > kNone) fail(c->line, "too many handlers");
      }
      put16(table, c ? c->resolver : kNone);
      put16(table, parents[i]);
      put16(table, static_cast<uint32_t>(handlers.size()));
      // Index of the class's first entry in the handler map, which is one list for all classes. It
      // must be written before handlerCount grows; the check above keeps it within 16 bits.
      put16(table, handlerCount);
      for (const Handler& h : handlers) {
        auto m = methodIndex_.find(h.method);
        if (m == methodIndex_.end()) fail(h.line, "unknown method '" + h.method + "'");
        put16(map, h.id);
        put16(map, m->second);
      }
      handlerCount += static_cast<uint32_t>(handlers.size());
    }
    std::vector<uint8_t> out;
    put32(out, count);
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), map.begin(), map.end());
    return out;
  }

  const Source& src_;
  std::vector<GlobalCell> globals_;
  std::map<std::string, uint32_t> globalIndex_;
  std::map<std::string, uint32_t> methodIndex_;
  std::map<uint32_t, uint32_t> numberPool_;
  std::map<std::string, uint32_t> textPool_;
};

}  // namespace

KsbAssembly assemble(const std::string& source) {
  // Has to run before the emitter looks up natives by name.
  registerAllNatives();
  KsbAssembly result;
  try {
    Source src = Parser(tokenize(source)).parse();
    result.bytes = Emitter(src).emit();
  } catch (const AsmError& e) {
    // On failure bytes is empty, and error and errorLine describe the first problem found. Only
    // AsmError is caught; other exceptions, such as a failed allocation, pass to the caller.
    result.bytes.clear();
    result.errorLine = e.line;
    result.error = "line " + std::to_string(e.line) + ": " + e.text;
  }
  return result;
}
