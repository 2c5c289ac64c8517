/*
 * Keeps typed settings in memory as a flat list of keys, mirrored in one text file. Opening or
 * creating a key loads the file afresh into g_store and hands out a handle, through which queries
 * and writes then work on that loaded store. A change is made on a copy, written to disk, and
 * taken over as g_store only when the write succeeded. Handles hold a root and a path rather than
 * a pointer, since each load replaces the keys. Lines the parser cannot read travel with the key
 * above them.
 */
#include "platform/registry/registry.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win/win.h"

// File format, one record a line (blank lines and lines starting with '#' are ignored):
//   key local-machine "SOFTWARE\Morvik\Vantrel\Preferences"
//   value "mouseSpeed" number 25
//   value "movieDir" text "c:\movies"
//   value "keyboard" untyped 0a0b0c
// A value belongs to the key line above it. In quoted strings the bytes '"', '%', controls and non-ASCII are
// written %HH. Blobs are hex, two digits a byte (nothing for an empty blob). A line that cannot be read is
// skipped, and every rewrite keeps it as it was, below the key it followed; so do the lines after a key line
// that cannot be read, whose values belong to no key we know.

namespace {

// serialise relies on the shape of data: a Number holds exactly 4 bytes, and Text ends with a zero
// byte, so it is never empty. parseValue and registrySetValue both see to this.
struct Value {
  std::string name;
  RegistryType type;
  std::vector<uint8_t> data;
};

struct Key {
  RegistryRoot root;
  std::string path;  // components joined by '\', no leading or trailing separator; "" is the root
  std::vector<Value> values;
  std::vector<std::string> keptLines;  // unreadable lines that followed this key in the file, as they were
};

struct Store {
  std::vector<std::string> keptLines;  // unreadable lines before the first key
  std::vector<Key> keys;
};

struct Handle {
  bool open = false;
  RegistryRoot root = RegistryRoot::LocalMachine;
  std::string path;
  uint32_t access = 0;
};

Store g_store;
std::vector<Handle> g_handles;  // handle h is g_handles[h - 1]

// Folds only the ASCII letters, whatever the locale; other bytes must match exactly.
bool sameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// "\A\\B\" and "A\B" name the same key.
std::string normalisePath(const char* path) {
  std::string out;
  if (!path) return out;
  const char* p = path;
  while (*p) {
    while (*p == '\\') ++p;
    const char* start = p;
    while (*p && *p != '\\') ++p;
    if (p > start) {
      if (!out.empty()) out += '\\';
      out.append(start, p);
    }
  }
  return out;
}

std::string parentPath(const std::string& path) {
  size_t cut = path.rfind('\\');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

Key* findKey(Store& store, RegistryRoot root, const std::string& path) {
  for (Key& k : store.keys)
    if (k.root == root && sameText(k.path, path)) return &k;
  return nullptr;
}

Value* findValue(Key& key, const std::string& name) {
  for (Value& v : key.values)
    if (sameText(v.name, name)) return &v;
  return nullptr;
}

// Adds the key and every missing key above it; returns the key.
Key& addKey(Store& store, RegistryRoot root, const std::string& path) {
  if (Key* k = findKey(store, root, path)) return *k;
  // Parents go in first: adding "A\B" to an empty store appends "", then "A", then "A\B". The
  // recursion is over before push_back, so the reference returned is to the last key.
  if (!path.empty()) addKey(store, root, parentPath(path));
  store.keys.push_back(Key{root, path, {}, {}});
  return store.keys.back();
}

const char* rootName(RegistryRoot root) {
  return root == RegistryRoot::CurrentUser ? "current-user" : "local-machine";
}

const char* typeName(RegistryType type) {
  switch (type) {
    case RegistryType::Untyped: return "untyped";
    case RegistryType::Text: return "text";
    case RegistryType::Bytes: return "bytes";
    case RegistryType::Number: return "number";
  }
  return "untyped";
}

// ---- writing ----

void appendQuoted(std::string& out, const std::string& text) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '%') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  out += '"';
}

// Keys are a flat list, so being below is a matter of paths: the longer path must start with the
// shorter one and have a separator right after it. So "A\B" is below "A", but "AB" is not. Below
// the empty path is every other key of the same root.
bool hasKeyBelow(const Store& store, const Key& key) {
  for (const Key& k : store.keys) {
    if (k.root != key.root || k.path.size() <= key.path.size()) continue;
    if (key.path.empty() || (k.path[key.path.size()] == '\\' && sameText(k.path.substr(0, key.path.size()), key.path)))
      return true;
  }
  return false;
}

void appendLines(std::string& out, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
}

std::string serialise(const Store& store) {
  static const char hex[] = "0123456789abcdef";
  // Comments and blank lines of the old file are not in the store, so a rewrite drops them.
  std::string out = "# Vantrel settings store: rewritten whole on every change.\n";
  appendLines(out, store.keptLines);
  for (const Key& k : store.keys) {
    // A key without values that has keys below it comes back with them: loading adds every key above.
    if (k.values.empty() && k.keptLines.empty() && hasKeyBelow(store, k)) continue;
    out += "\nkey ";
    out += rootName(k.root);
    out += ' ';
    appendQuoted(out, k.path);
    out += '\n';
    for (const Value& v : k.values) {
      out += "value ";
      appendQuoted(out, v.name);
      out += ' ';
      out += typeName(v.type);
      if (v.type == RegistryType::Number) {
        int32_t n;
        // The number is written signed: the bits ffffffff come out as -1, which parseValue turns
        // back into the same bits.
        std::memcpy(&n, v.data.data(), 4);
        out += ' ';
        out += std::to_string(n);
      } else if (v.type == RegistryType::Text) {
        out += ' ';
        // Stored with its terminator, written without it.
        appendQuoted(out, std::string(v.data.begin(), v.data.end() - 1));
      } else if (!v.data.empty()) {
        out += ' ';
        for (uint8_t b : v.data) {
          out += hex[b >> 4];
          out += hex[b & 15];
        }
      }
      out += '\n';
    }
    // These must follow the values: a kept line may be an unreadable key line, and any value below
    // it would lose its key at the next load.
    appendLines(out, k.keptLines);
  }
  return out;
}

// Creates each folder on the way down: "/a/b/registry" makes "/a" and then "/a/b". Starting at 1
// passes over a leading slash, and a folder that is already there counts as success.
bool makeParentFolders(const std::string& file) {
  for (size_t i = 1; i < file.size(); ++i) {
    if (file[i] != '/') continue;
    std::string dir = file.substr(0, i);
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// The new contents go to a file of their own first; the rename swaps it in as one step.
bool writeStore(const Store& store) {
  std::string path = registryFilePath();
  if (path.empty() || !makeParentFolders(path)) return false;
  std::string text = serialise(store);
  // Lies next to the real file, so the rename stays within one folder; the process id keeps two
  // running programs from writing the same temporary file.
  std::string temp = path + ".new." + std::to_string(getpid());
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Each step runs even after a failure, so the file is closed in every case, while ok remembers
  // that something failed. fsync comes before the rename, so the real name is not given to
  // contents still waiting to reach the disk.
  ok = std::fflush(f) == 0 && ok;
  ok = fsync(fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temp.c_str());
  return ok;
}

// ---- reading ----

struct Line {
  // The next unread character of a zero-terminated text. A failed read can leave it part way
  // through a string, so callers then give up the whole line.
  const char* p;

  void skipBlanks() {
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
  }
  bool atEnd() {
    skipBlanks();
    return *p == '\0';
  }
  bool word(std::string& out) {
    skipBlanks();
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '"') ++p;
    out.assign(start, p);
    return p > start;
  }
  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool quoted(std::string& out) {
    skipBlanks();
    if (*p != '"') return false;
    ++p;
    out.clear();
    while (*p && *p != '"') {
      if (*p == '%') {
        // The second digit is looked at only when the first is valid, so a '%' at the very end
        // does not read past the terminator. "%41" gives 4 * 16 + 1 = 65, 'A'.
        int hi = hexDigit(p[1]), lo = hi < 0 ? -1 : hexDigit(p[2]);
        if (lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        p += 3;
      } else {
        out += *p++;
      }
    }
    if (*p != '"') return false;
    ++p;
    return true;
  }
};

bool parseValue(Line& line, Key& key) {
  std::string name, type;
  if (!line.quoted(name) || !line.word(type)) return false;
  Value v{name, RegistryType::Untyped, {}};
  if (type == "number") {
    std::string digits;
    if (!line.word(digits)) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success.
    errno = 0;
    long long n = std::strtoll(digits.c_str(), &end, 10);
    // Both the signed and the unsigned 32-bit range are taken: -1 and 4294967295 end up as the
    // same four bytes.
    if (errno || *end || n < INT32_MIN || n > static_cast<long long>(UINT32_MAX)) return false;
    uint32_t bits = static_cast<uint32_t>(n);
    v.type = RegistryType::Number;
    v.data.resize(4);
    std::memcpy(v.data.data(), &bits, 4);
  } else if (type == "text") {
    std::string text;
    if (!line.quoted(text)) return false;
    v.type = RegistryType::Text;
    v.data.assign(text.begin(), text.end());
    v.data.push_back(0);
  } else if (type == "bytes" || type == "untyped") {
    v.type = type == "bytes" ? RegistryType::Bytes : RegistryType::Untyped;
    std::string hex;
    if (!line.atEnd()) {
      if (!line.word(hex) || hex.size() % 2) return false;
      for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = Line::hexDigit(hex[i]), lo = Line::hexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        v.data.push_back(static_cast<uint8_t>(hi * 16 + lo));
      }
    }
  } else {
    return false;
  }
  if (!line.atEnd()) return false;
  if (Value* old = findValue(key, v.name))
    *old = v;
  else
    key.values.push_back(v);
  return true;
}

// Reads every line it can; the numbers (from 1) of those it cannot go to badLines.
void parseStore(const std::string& text, Store& store, std::vector<int>& badLines) {
  int valueKey = -1;  // the key that value lines belong to; -1 none
  int keptKey = -1;   // the key whose lines an unreadable line goes with; -1 the lines before every key
  size_t at = 0;
  int number = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string raw = text.substr(at, end - at);
    at = end + 1;
    ++number;
    Line line{raw.c_str()};
    bool ok = raw.find('\0') == std::string::npos;
    if (ok && (line.atEnd() || *line.p == '#')) continue;
    std::string kind;
    if (ok) ok = line.word(kind);
    if (ok && kind == "key") {
      std::string rootText, keyPath;
      ok = line.word(rootText) && line.quoted(keyPath) && line.atEnd() &&
           (rootText == "local-machine" || rootText == "current-user");
      if (ok) {
        const RegistryRoot root = rootText == "current-user" ? RegistryRoot::CurrentUser : RegistryRoot::LocalMachine;
        const Key& k = addKey(store, root, normalisePath(keyPath.c_str()));
        // Held as an index, because addKey can move the keys. It may be an earlier key: a repeated
        // key line adds to the key already there.
        valueKey = keptKey = static_cast<int>(&k - store.keys.data());
      } else {
        // keptKey stays at the last good key, so this line and the values under it are kept in
        // order with that key, and none of them becomes its value.
        valueKey = -1;
      }
    } else if (ok && kind == "value") {
      ok = valueKey >= 0 && parseValue(line, store.keys[static_cast<size_t>(valueKey)]);
    } else {
      ok = false;
    }
    if (!ok) {
      (keptKey < 0 ? store.keptLines : store.keys[static_cast<size_t>(keptKey)].keptLines).push_back(raw);
      badLines.push_back(number);
    }
  }
}

// The same unreadable lines are reported once, not at every open.
void reportBadLines(const Store& store, const std::vector<int>& badLines) {
  static std::vector<std::string> reported;
  std::vector<std::string> kept = store.keptLines;
  for (const Key& k : store.keys) kept.insert(kept.end(), k.keptLines.begin(), k.keptLines.end());
  // The texts of the lines are compared, not their numbers, since a rewrite can move a line. Once
  // the set differs, all the current ones are reported, not just the new.
  if (kept == reported) return;
  reported = kept;
  for (int number : badLines) {
    char text[96];
    std::snprintf(text, sizeof text, "Settings store: line %d cannot be read; skipped, and kept as it is\n", number);
    winDebugOutput(text);
  }
}

// Every open reads the file afresh, so the store never holds anything the file does not.
void loadStore() {
  // Emptied first, so each early return leaves an empty store. Pointers into the old store are
  // invalid from here on.
  g_store = Store{};
  std::string path = registryFilePath();
  if (path.empty()) return;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  bool readOk = !std::ferror(f);
  std::fclose(f);
  if (!readOk) return;
  std::vector<int> badLines;
  parseStore(text, g_store, badLines);
  reportBadLines(g_store, badLines);
}

Handle* findHandle(RegistryKey key) {
  if (key == 0 || key > g_handles.size() || !g_handles[key - 1].open) return nullptr;
  return &g_handles[key - 1];
}

RegistryKey newHandle(RegistryRoot root, const std::string& path, uint32_t access) {
  // Takes the first closed slot, else a new one: with 1, 2 and 3 open, closing 2 makes the next
  // handle 2 again. Numbers start at 1, which leaves 0 to mean no handle.
  size_t i = 0;
  while (i < g_handles.size() && g_handles[i].open) ++i;
  if (i == g_handles.size()) g_handles.emplace_back();
  g_handles[i] = Handle{true, root, path, access};
  return static_cast<RegistryKey>(i + 1);
}

}  // namespace

std::string registryFilePath() {
  const char* own = std::getenv("VANTREL_REGISTRY");
  // A variable set to nothing counts as unset. This one names the file itself, the next two only a
  // folder above it.
  if (own && *own) return own;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config) return std::string(config) + "/vantrel/registry";
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || !*home) return "";
  return std::string(home) + "/.config/vantrel/registry";
}

RegistryStatus registryOpenKey(RegistryRoot root, const char* path, uint32_t access, RegistryKey* key) {
  if (!key) return kRegistryBadValue;
  *key = 0;
  loadStore();
  std::string p = normalisePath(path);
  // The root opens even when the file holds no record of it.
  if (!p.empty() && !findKey(g_store, root, p)) return kRegistryNotFound;
  *key = newHandle(root, p, access);
  return kRegistryOk;
}

RegistryStatus registryCreateKey(RegistryRoot root, const char* path, uint32_t access, RegistryKey* key) {
  if (!key) return kRegistryBadValue;
  *key = 0;
  loadStore();
  std::string p = normalisePath(path);
  if (!p.empty() && !findKey(g_store, root, p)) {
    Store changed = g_store;
    addKey(changed, root, p);
    if (!writeStore(changed)) return kRegistryWriteFailed;
    g_store = std::move(changed);
  }
  *key = newHandle(root, p, access);
  return kRegistryOk;
}

RegistryStatus registryQueryValue(RegistryKey key, const char* name, RegistryType* type, void* data,
                                  uint32_t* size) {
  Handle* h = findHandle(key);
  if (!h) return kRegistryBadHandle;
  if (!(h->access & kRegistryQuery)) return kRegistryAccessDenied;
  if (!size) return kRegistryBadValue;
  // The file is not read again here, but another open may have reloaded the store since this
  // handle was made, so its key can be gone.
  Key* k = findKey(g_store, h->root, h->path);
  Value* v = k ? findValue(*k, name ? name : "") : nullptr;
  if (!v) return kRegistryNotFound;
  if (type) *type = v->type;
  uint32_t needed = static_cast<uint32_t>(v->data.size());
  // type is already filled in by now, so a caller whose buffer is too small still learns it. The
  // text abc needs 4 bytes, with its terminator.
  if (data && *size < needed) {
    *size = needed;
    return kRegistryTooSmall;
  }
  if (data && needed) std::memcpy(data, v->data.data(), needed);
  *size = needed;
  return kRegistryOk;
}

RegistryStatus registrySetValue(RegistryKey key, const char* name, RegistryType type, const void* data,
                                uint32_t size) {
  Handle* h = findHandle(key);
  if (!h) return kRegistryBadHandle;
  if (!(h->access & kRegistryWrite)) return kRegistryAccessDenied;
  if (size && !data) return kRegistryBadValue;
  if (type == RegistryType::Number && size != 4) return kRegistryBadValue;

  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  Value v{name ? name : "", type, {}};
  if (type == RegistryType::Text) {
    // With size 7, the bytes abc, zero, def are stored as abc and a zero, 4 bytes. A null text of
    // size 0 becomes the empty string, 1 byte.
    uint32_t n = 0;
    while (n < size && bytes[n]) ++n;
    v.data.assign(bytes, bytes + n);
    v.data.push_back(0);
  } else if (size) {
    v.data.assign(bytes, bytes + size);
  }

  Store changed = g_store;
  Key* k = findKey(changed, h->root, h->path);
  if (!k) {
    // A key gone since the handle was opened is not brought back, but the root gets its record
    // here when the store has none.
    if (!h->path.empty()) return kRegistryNotFound;
    k = &addKey(changed, h->root, h->path);
  }
  if (Value* old = findValue(*k, v.name)) {
    v.name = old->name;  // a value keeps the name it was created with
    *old = std::move(v);
  } else {
    k->values.push_back(std::move(v));
  }
  if (!writeStore(changed)) return kRegistryWriteFailed;
  g_store = std::move(changed);
  return kRegistryOk;
}

RegistryStatus registryCloseKey(RegistryKey key) {
  // Nothing is left to write, since each set has already written the file. Resetting the slot also
  // clears its rights and frees its number for newHandle.
  Handle* h = findHandle(key);
  if (!h) return kRegistryBadHandle;
  *h = Handle{};
  return kRegistryOk;
}
