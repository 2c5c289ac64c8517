// The texture name table and the texture table files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/address_space.h"

struct TextureRecord;
struct ModelRecord;

constexpr int kTextureTableNameSize = 256;

// The last texture table file name read; empty when none.
extern char* const currentTextureTableName;
void clearTextureTableName();

// A face's texture number indexes this table; entry 0 stands for no texture.
constexpr int kTextureNameCount = 400;
constexpr int kTextureNameSize = 13;  // 12 characters and a zero

struct TextureNameEntry {
  Ptr32<TextureRecord> handle;  // the back end's texture, null when none
  Ptr32<char> name;             // the entry's own name buffer
  uint16_t inUse;
  uint16_t twoSided;            // drawn without back-face culling, collides from both sides
  int32_t lockValue;
};
static_assert(sizeof(TextureNameEntry) == 16);
static_assert(offsetof(TextureNameEntry, name) == 4 && offsetof(TextureNameEntry, inUse) == 8);
static_assert(offsetof(TextureNameEntry, twoSided) == 10 && offsetof(TextureNameEntry, lockValue) == 12);

extern TextureNameEntry* const textureNameTable;  // 400 entries

// Whether faces of this texture number are drawn and hit from both sides. Numbers past the table (0xFFFF, the
// untextured face, too) are one-sided: scripts may put any 16-bit number on a face.
inline bool textureTwoSided(uint16_t texture) {
  return texture < kTextureNameCount && textureNameTable[texture].twoSided != 0;
}

// Values that scripts set per texture number; emptied by the mission reset.
struct TextureAttribute {
  int32_t flag;
  int32_t surface;
};
static_assert(sizeof(TextureAttribute) == 8);

extern TextureAttribute* const textureAttributes;  // 400 entries
void clearTextureAttributes();

// Every entry loses its handle, name, use and lock; entry 0 is then taken with no handle and an empty name.
void resetTextureTable();
// Releases the back end's world textures, then resetTextureTable; returns 0.
int clearTextureTable();
// The first entry in use whose name is exactly name, else -1.
int findTexture(const char* name);
// The texture number of the file name at the end of path, 0 when the back end does not load it, -1 when the
// table is full.
int registerTexture(const char* path);
// The name of entry n for 1 <= n <= 399, else null.
const char* textureName(int n);
void setTextureValue(int n, int32_t value);
// The faces that the model's texture changes walk: from the first group's first face on, at most faceCount of
// them and never past the model's face array. The address of the first and the count; 0 and 0 when none.
Addr modelFaceRun(const ModelRecord* model, int32_t* count);
// Puts texture n (-1 counting as 0) on every face group and face of the model; returns 1.
int setModelTexture(ModelRecord* model, int n);

// '/' becomes '\' in place and one trailing '\' is dropped; the folder is then copied, so the text need not
// outlive the call (a program reload frees it).
void setTextureDir(char* text);
// The texture directory (the engine's copy), or null until one is set.
char* getTextureDir();

// Reads the texture table file argv[0]: every name is loaded, entered and announced to the controller script
// (message 347). 1 when the file was read.
int load_texture_table(int argc, char** argv);
// load_texture_table of "<name>.ktf".
int loadTextureTableFile(const char* name);
// The next name of a texture table file, lower case, in a buffer that scripts can address. first = 1 starts
// a new file. 0 at the file's end or at the name "end".
int readNextToken(FILE* file, char** token, int first);

// Fills the native-table indexes of the texture natives.
void registerTextureNatives();
