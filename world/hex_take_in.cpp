/*
 * Turns a hex block the loader thread has read into registered param blocks and posted objects,
 * once it proves still wanted.
 */
#include "world/hex_take_in.h"

#include "base/services.h"
#include "world/hex_streaming.h"
#include "world/level_file.h"

LoadedHex loadedHex = {-1, 0};

void takeInHexBlock() {
  BlockEntry* entries = levelBlockEntries();
  int32_t index = loadedHex.index;
  if (entries && loadedHex.buffer && index >= 0 && index < 144 && hexReadStillWanted(index, loadedHex.buffer)) {
    const BlockEntry* entry = &entries[1 + index];
    int32_t consumed = loadParamBlocks(loadedHex.buffer, entry, index);
    // A corrupt block has been reported; nothing more of it is used.
    if (consumed >= 0) postBlockObjects(loadedHex.buffer, entry->length, consumed, entry->objectCount);
  }
  // Lowered on every path, even when the block was dropped or corrupt.
  setLoadDone(0);
}
