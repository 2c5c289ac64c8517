// The texture name table and the texture table files.
#pragma once

constexpr int kTextureTableNameSize = 256;

// The last texture table file name read; empty when none.
extern char* const currentTextureTableName;
void clearTextureTableName();
