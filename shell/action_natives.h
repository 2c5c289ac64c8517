// The natives that read message 348's record and turn an action into a game message for the player's
// character.
#pragma once

#include "base/address_space.h"

Addr isActionReleased(Addr* slot, Addr* tempTop, Addr cursor);
Addr getActionCode(Addr* slot, Addr* tempTop, Addr cursor);
Addr flagBit2(Addr* slot, Addr* tempTop, Addr cursor);
Addr flagBit8(Addr* slot, Addr* tempTop, Addr cursor);
Addr flagNotBit1(Addr* slot, Addr* tempTop, Addr cursor);
Addr clearItemList(Addr* slot, Addr* tempTop, Addr cursor);
Addr flagBit4(Addr* slot, Addr* tempTop, Addr cursor);
Addr objectEvent(Addr* slot, Addr* tempTop, Addr cursor);

