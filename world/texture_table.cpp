#include "world/texture_table.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>

#include "base/services.h"
#include "render/render_backend.h"
#include "script/controller_script.h"
#include "world/level_file.h"

char* const currentTextureTableName = static_cast<char*>(regionPlace(kTextureTableNameSize));

TextureNameEntry* const textureNameTable = regionPlace<TextureNameEntry>(kTextureNameCount);
TextureAttribute* const textureAttributes = regionPlace<TextureAttribute>(kTextureNameCount);

namespace {

char* const g_nameBuffers = static_cast<char*>(regionPlace(kTextureNameCount * kTextureNameSize));
// The texture number handed to the controller script with each name (as a float, in place).
int32_t* const g_announcedNumber = regionPlace<int32_t>();
// The texture folder is the engine's own copy: the script's text goes with its program at a reload.
constexpr int kTextureDirSize = 1024;
char g_textureDir[kTextureDirSize];
bool g_textureDirSet = false;

// Names are read through a small line buffer in the script address space, so that the name handed to the
// controller script is addressable as it stands.
constexpr int kLineBufferSize = 128;
constexpr int kChunkBytes = kLineBufferSize - 1;
char* const g_lineBuffer = static_cast<char*>(regionPlace(kLineBufferSize));

struct TokenReader {
  int32_t length;  // bytes held, g_lineBuffer[length] is 0
  int32_t rest;    // first byte not yet tokenised
  bool refill;
  bool atEnd;
};
TokenReader g_reader;

// A zero byte in the file separates names too, so that every name stays a whole C string.
inline bool isSeparator(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\0'; }

char* nameBuffer(int n) { return g_nameBuffers + n * kTextureNameSize; }

// The file name at the end of a path: what follows its last '\' or '/'. A folder's dots and underscores say
// nothing about the texture.
const char* fileNamePart(const char* path) {
  const char* name = path;
  for (const char* c = path; *c; ++c)
    if (*c == '\\' || *c == '/') name = c + 1;
  return name;
}

// Drawn from both sides when the file name ends in '_' before its extension, or at its very end.
bool isTwoSidedName(const char* path) {
  const char* name = fileNamePart(path);
  const char* dot = std::strchr(name, '.');
  const size_t length = std::strlen(name);
  return (dot && dot > name && dot[-1] == '_') || (length && name[length - 1] == '_');
}

bool nameIs(const TextureNameEntry& e, const char* name) {
  const char* own = e.name.get();
  return own && std::strcmp(own, name) == 0;
}

}  // namespace

void clearTextureTableName() { currentTextureTableName[0] = '\0'; }

void clearTextureAttributes() { std::memset(textureAttributes, 0, sizeof(TextureAttribute) * kTextureNameCount); }

void resetTextureTable() {
  for (int i = 0; i < kTextureNameCount; ++i) {
    TextureNameEntry& e = textureNameTable[i];
    e.handle = nullptr;
    e.name = nameBuffer(i);
    nameBuffer(i)[0] = '\0';
    e.inUse = 0;
    e.lockValue = 0;
  }
  textureNameTable[0].inUse = 1;
}

int clearTextureTable() {
  unloadTextures();
  resetTextureTable();
  return 0;
}

int findTexture(const char* name) {
  if (!name) return -1;
  // Effects look a frame's name up at every update, through the whole table. An entry's buffer holds 13
  // bytes, so its first 8 are compared as one word; only a name longer than 7 characters compares the rest.
  static_assert(std::endian::native == std::endian::little && kTextureNameSize > 8);
  const size_t length = strnlen(name, kTextureNameSize);
  if (length >= kTextureNameSize) return -1;  // longer than any entry holds
  const size_t head = length + 1 < 8 ? length + 1 : 8;
  uint64_t want = 0;
  std::memcpy(&want, name, head);
  const uint64_t mask = head == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * head)) - 1;
  for (int i = 0; i < kTextureNameCount; ++i) {
    const char* own = textureNameTable[i].inUse ? textureNameTable[i].name.get() : nullptr;
    if (!own) continue;
    uint64_t have;
    std::memcpy(&have, own, 8);
    if ((have & mask) != want) continue;
    if (head == 8 && std::memcmp(own + 8, name + 8, length + 1 - 8) != 0) continue;
    return i;
  }
  return -1;
}

int registerTexture(const char* path) {
  if (!path) return 0;
  const char* slash = std::strrchr(path, '\\');
  // A name longer than the entry holds is kept by its first 12 characters: the entry is still taken, so
  // the numbers of the names after it stay those the level's faces were made with.
  char name[kTextureNameSize];
  std::snprintf(name, sizeof name, "%s", slash ? slash + 1 : path);
  for (int i = 0; i < kTextureNameCount; ++i)
    if (textureNameTable[i].inUse && nameIs(textureNameTable[i], name)) return i;
  int n = 0;
  while (n < kTextureNameCount && textureNameTable[n].inUse) ++n;
  if (n == kTextureNameCount) return -1;
  TextureNameEntry& e = textureNameTable[n];
  e.inUse = 1;
  e.name = nameBuffer(n);
  nameBuffer(n)[0] = '\0';
  e.handle = loadWorldTexture(path);
  e.twoSided = isTwoSidedName(path) ? 1 : 0;
  if (!e.handle) return 0;
  std::memcpy(nameBuffer(n), name, sizeof name);
  return n;
}

const char* textureName(int n) {
  if (n < 1 || n >= kTextureNameCount) return nullptr;
  return textureNameTable[n].name.get();
}

void setTextureValue(int n, int32_t value) {
  if (n < 0 || n >= kTextureNameCount) return;
  textureNameTable[n].lockValue = value;
}

Addr modelFaceRun(const ModelRecord* model, int32_t* count) {
  *count = 0;
  const FaceGroup* groups = model ? model->groups.get() : nullptr;
  if (!groups || model->groupCount == 0) return 0;
  // A first group that does not begin at the first face would otherwise lead the run past the faces.
  const uint64_t facesEnd = uint64_t{addrOf(model)} + sizeof(ModelRecord) + 24u * model->vertexCount +
                            uint64_t{sizeof(ModelFace)} * model->faceCount;
  const Addr first = groups[0].firstFace.addr;
  if (!first || first >= facesEnd) return 0;
  *count = static_cast<int32_t>(std::min<uint64_t>(model->faceCount, (facesEnd - first) / sizeof(ModelFace)));
  return first;
}

int setModelTexture(ModelRecord* model, int n) {
  if (n == -1) n = 0;
  if (!model) return 1;
  FaceGroup* groups = model->groups.get();
  for (int i = 0; groups && i < model->groupCount; ++i) groups[i].value = n;
  int32_t count = 0;
  const Addr faces = modelFaceRun(model, &count);
  for (int32_t i = 0; i < count; ++i)
    storeU16(toPtr<uint8_t>(faces + i * sizeof(ModelFace) + offsetof(ModelFace, texture)),
             static_cast<uint16_t>(n));
  return 1;
}

void setTextureDir(char* text) {
  g_textureDirSet = false;
  g_textureDir[0] = '\0';
  if (!text) return;
  for (char* c = text; *c; ++c)
    if (*c == '/') *c = '\\';
  const size_t length = std::strlen(text);
  if (length && text[length - 1] == '\\') text[length - 1] = '\0';
  if (std::strlen(text) >= sizeof g_textureDir) {
    debugPrintf("Texture folder too long: %.200s", text);
    return;
  }
  std::memmove(g_textureDir, text, std::strlen(text) + 1);
  g_textureDirSet = true;
}

char* getTextureDir() { return g_textureDirSet ? g_textureDir : nullptr; }

int readNextToken(FILE* file, char** token, int first) {
  TokenReader& r = g_reader;
  char* const buf = g_lineBuffer;
  if (first) {
    buf[0] = '\0';
    r = TokenReader{0, 0, true, false};
  }
  for (;;) {
    if (r.refill) {
      // The unconsumed rest moves to the front and the next chunk is read behind it.
      const int32_t keep = r.length - r.rest;
      std::memmove(buf, buf + r.rest, static_cast<size_t>(keep));
      const int32_t want = kChunkBytes - keep;
      const int32_t got = want > 0 && file ? static_cast<int32_t>(std::fread(buf + keep, 1, static_cast<size_t>(want), file)) : 0;
      if (got < want) r.atEnd = true;
      r.length = keep + got;
      buf[r.length] = '\0';
      r.rest = 0;
      r.refill = false;
    }
    int32_t start = r.rest;
    while (start < r.length && isSeparator(buf[start])) ++start;
    if (start == r.length) {
      r.rest = r.length;
      if (r.atEnd) return 0;
      r.length = r.rest = 0;
      r.refill = true;
      continue;
    }
    int32_t end = start;
    while (end < r.length && !isSeparator(buf[end])) ++end;
    // A name that runs to the end of the chunk may go on in the file: keep its start and read on. A name
    // that fills the whole buffer is handed out in pieces.
    if (end == r.length && !r.atEnd && start > 0) {
      r.rest = start;
      r.refill = true;
      continue;
    }
    buf[end] = '\0';
    r.rest = end < r.length ? end + 1 : r.length;
    char* t = buf + start;
    for (char* c = t; *c; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    *token = t;
    return std::strcmp(t, "end") == 0 ? 0 : 1;
  }
}

int load_texture_table(int argc, char** argv) {
  if (argc != 1 || !argv || !argv[0]) {
    debugPrint("LOAD_TEXTURE_TABLE usage: load_texture_table <filename>");
    return 0;
  }
  FILE* file = openFile(argv[0], "r");
  if (!file) {
    debugPrint(messageBuffer);
    return 0;
  }
  std::snprintf(currentTextureTableName, kTextureTableNameSize, "%s", argv[0]);
  char* token = nullptr;
  for (int more = readNextToken(file, &token, 1); more; more = readNextToken(file, &token, 0)) {
    if (char* dot = std::strrchr(token, '.')) *dot = '\0';
    char path[512];
    const char* dir = getTextureDir();
    const int written = dir ? std::snprintf(path, sizeof path, "%s\\%s", dir, token)
                            : std::snprintf(path, sizeof path, "%s", token);
    const int n = written >= 0 && written < static_cast<int>(sizeof path) ? registerTexture(path) : 0;
    if (n > 0) {
      *g_announcedNumber = n;
      postNameAndValue(addrOf(token), addrOf(g_announcedNumber));
    } else {
      debugPrintf("Couldn't find texture %s", token);
    }
  }
  closeFile(file);
  return 1;
}

int loadTextureTableFile(const char* name) {
  char path[kTextureTableNameSize + 8];
  std::snprintf(path, sizeof path, "%s.ktf", name ? name : "");
  char* argv[] = {path};
  return load_texture_table(1, argv);
}
