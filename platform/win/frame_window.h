// The one SDL window that both displays show their RGB 5-6-5 frames in, the capture of presented frames to
// numbered BMP files, and the BMP writer.
//
// A frame is scaled to the window with its aspect kept (black bars around it). Without a video device
// (SDL_VIDEODRIVER=dummy, or none could be opened) no window opens and presenting only captures. With
// VANTREL_CAPTURE_DIR set, frames are written as DIR/frame-NNNNN.bmp; VANTREL_CAPTURE_FRAMES=3,10,... limits
// that to the listed frame numbers.
#pragma once

#include <cstdint>

// Opens the window (width x height, resizable or not) and makes it the main window; 1 when one is open.
// Presenting waits for the screen's refresh unless frames are captured.
int frameWindowOpen(const char* title, int32_t width, int32_t height, bool resizable);
// Closes the window; safe when none is open.
void frameWindowClose();
// The SDL window (as a handle), or null; its SDL id, 0 when there is none.
void* frameWindowHandle();
uint32_t frameWindowId();
// Shows width x height pixels (row length width), scaled into the window with their aspect kept.
void frameWindowShow(const uint16_t* pixels, int32_t width, int32_t height);

// Shows a picture of its own (width x height) that stands instead of the frames: frameWindowShow shows nothing
// until frameWindowReleasePicture.
void frameWindowShowPicture(const uint16_t* pixels, int32_t width, int32_t height);
void frameWindowReleasePicture();
int frameWindowPictureShown();

// Reads the capture settings afresh (each display does so when it opens).
void frameCaptureReadSettings();
// 1 when frames are being captured.
int frameCaptureActive();
// Writes the frame as DIR/frame-NNNNN.bmp when captures are on and the number is one of those asked for.
void frameCaptureWrite(int32_t frame, const uint16_t* pixels, int32_t width, int32_t height);

// Writes a 24-bit BMP of width x height RGB 5-6-5 pixels, top row first; 1 on success.
int writeBmp565(const char* path, const uint16_t* pixels, int32_t width, int32_t height);
