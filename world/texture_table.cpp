#include "world/texture_table.h"

#include "shell/address_space.h"

char* const currentTextureTableName = static_cast<char*>(regionPlace(kTextureTableNameSize));

void clearTextureTableName() { currentTextureTableName[0] = '\0'; }
