// Animation playback: 64 player slots that copy a node-tree animation's frames into a character's node tree at
// 32 ms a frame, the registry of animation names with their frame events, the animation stacks that the
// sequencer fills, root motion from the root node's packed translation track, and the natives around them.
#pragma once

#include <cstdint>

#include "base/address_space.h"
#include "characters/animation_records.h"

struct ObjectRecord;
struct AnimNode;
struct TreeNode;

// The registry, in the script region (a stack's eventRecord points into it), and its highest index in use.
extern AnimRegistryRecord* const animRegistry;  // 256
int32_t animRegistryHighest();

// Zeroes the 64 slots and the 256 registry records; the highest registry index becomes -1.
void resetAnimations();
// The index of the record keyed by this name reference, taking the next free one for a new name; -1 when
// all 256 are taken.
int32_t registerAnimationName(Addr name);
AnimRegistryRecord* findAnimationRecord(Addr name);
// Appends a frame event to the name's record (taking a record for a name that has none).
void addAnimationEvent(Addr name, int32_t frame, int32_t event);

// Starts the top entry's animation in the lowest free slot: the slot's index, or -1.
int32_t ANIMATEstartSequence(ObjectRecord* model, AnimStack* stack);
// The slot of that index, or null outside the 64.
AnimSlot* getAnimSlot(int32_t index);
// Clears the slot's model, animation and in-use word; its frame and carry stay.
void freeAnimSlot(int32_t index);
// The root translation of the slot's animation at frame (modulo its frame count), in millimetres.
void getRootTranslation(int32_t slot, int32_t frame, float out[3]);
// Sets every model node's pose to the animation node's word of frame, walking both trees in step.
void applyAnimationFrame(int32_t frame, TreeNode* modelNode, const AnimNode* anim);
// Sends the events of the stack's registry record whose frame lies in first..last (a wrapped range when
// first > last).
void fireAnimationEvents(int32_t first, int32_t last, const AnimStack* stack);
// Advances one slot by the frame's milliseconds: 1 when the stack ran empty, else 0.
int32_t stepAnimationSlot(int32_t slot, AnimStack* stack);
// Starts the top entry if no slot plays it, then steps: 1 when the stack ran empty, else 0.
int32_t tickAnimation(ObjectRecord* model, AnimStack* stack);
// Moves the body by the root track since the last applied frame; delta and move are three-cell vectors.
void applyRootMotion(ObjectRecord* model, AnimStack* stack, Addr delta, Addr move, float turn);
// Clamps the speed cell to plus or minus a * 30 * x.
void clampAnimSpeed(int32_t a, Addr speed, float x);

// Slots point into level data. Unloading the level frees every slot; unloading a hex frees those whose
// animation or model lies in that hex's block (call before the hex's block is forgotten).
void freeAllAnimSlots();
void freeAnimSlotsInHex(int32_t h);

// Natives 284 to 289.
void registerAnimationNatives();
