// Full-screen movies: native 349 plays an AVI file to its end, or until a key is pressed, inside the call.
// Pictures are paced by the sound track's play position in the streaming channel (or by the wall clock
// when there is no sound); every displayed step advances the mixer and tells a script the frame number.
#pragma once

#include <cstdint>

#include "base/address_space.h"

struct AviBitmapHeader;

using MovieFrameCallback = void (*)(int32_t frame);

// The "movieDir" text of the movie key into buffer (at most size bytes), or an empty text when the key is
// missing; a missing value leaves the buffer as it was.
void getMovieDir(char* buffer, uint32_t size);
// 1 after playing (or when stopped by a key), 0 when the file cannot be opened.
int moviePlay(const char* path, MovieFrameCallback callback);
int movieOpen(const char* path);
void movieClose();
void movieFeedAudio();
int32_t movieAudioTime();
void movieBlitFrame(const AviBitmapHeader* bitmap);
void movieFrameCallback(int32_t frame);

// Native 349: file name, instance, message.
Addr playMovie(Addr* slot, Addr* tempTop, Addr cursor);
