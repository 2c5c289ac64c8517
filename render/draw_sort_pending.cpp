// The drawing by sort type comes with its own change; until then objects handed to it draw nothing.
#include "render/draw_sort.h"

SortEntry sortEntryBuffer[kSortEntryCount];
uint8_t planeFacingTable[kPlaneFacingBytes];

void drawModel(ViewContext*, int32_t) {}
void drawHierarchy(ObjectRecord*, ViewContext*, int32_t) {}
void drawBspModel(ViewContext*, int32_t) {}
void drawNodeModel(ViewContext*, int32_t) {}
void drawSprite(ViewContext*, int32_t) {}
