// 3DF textures: the input is "texture.3df", described and loaded by the reader; a texture it loads is
// downloaded to the board with its table and drawn on one triangle that spans it twice in each direction,
// bilinear and mipmapped, so every level and table entry can be read.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "platform/glide/glide.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUp("tex3df");
  glideInit();
  if (!glideOpenWindow(0, kGlideResolution640x480, kGlideRefresh60Hz, kGlideColorFormatRgba, kGlideOriginUpperLeft,
                       2, 1)) {
    std::fprintf(stderr, "tex3df fuzz: the board does not open\n");
    std::abort();
  }
  glideColorCombine(kGlideCombineFunctionScaleOther, kGlideCombineFactorLocal, kGlideCombineLocalIterated,
                    kGlideCombineOtherTexture, 0);
  glideAlphaCombine(kGlideCombineFunctionScaleOther, kGlideCombineFactorOne, kGlideCombineLocalConstant,
                    kGlideCombineOtherTexture, 0);
  glideTexFilterMode(kGlideTmu0, kGlideFilterBilinear, kGlideFilterBilinear);
  glideTexMipMapMode(kGlideTmu0, kGlideMipmapNearest, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::scratchPath("texture.3df");
  if (!fuzz::writeFile(path, data, size)) return 0;
  GlideTextureFileInfo info;
  std::memset(&info, 0, sizeof info);
  if (!glide3dfGetInfo(path.c_str(), &info)) return 0;
  info.data = glideAllocTexels(info.memRequired);
  if (info.data && glide3dfLoad(path.c_str(), &info)) {
    const GlideTexInfo tex{info.smallLod, info.largeLod, info.aspectRatio, info.format, info.data};
    glideTexDownloadMipMap(kGlideTmu0, 0, kGlideMipmapLevelMaskBoth, &tex);
    glideTexDownloadTable(kGlideTmu0, kGlideTexTablePalette, &info.table.palette);
    glideTexDownloadTable(kGlideTmu0, kGlideTexTableNcc0, &info.table.ncc);
    glideTexSource(kGlideTmu0, 0, kGlideMipmapLevelMaskBoth, &tex);
    GlideVertex v[3];
    std::memset(v, 0, sizeof v);
    const float corners[3][4] = {{0, 0, 0, 0}, {64, 0, 512, 0}, {0, 64, 0, 512}};
    for (int i = 0; i < 3; ++i) {
      v[i].x = corners[i][0], v[i].y = corners[i][1];
      v[i].r = v[i].g = v[i].b = v[i].a = 255;
      v[i].oow = 1.0f;
      v[i].tmuvtx[0].sow = corners[i][2], v[i].tmuvtx[0].tow = corners[i][3];
    }
    glideDrawTriangle(&v[0], &v[1], &v[2]);
  }
  glideFreeTexels(info.data);
  return 0;
}
