/*
 * Draws objects and the faces of their models, mostly from far to near, skipping what the view
 * planes exclude. drawObjectBySort picks the path by the object's sort type; a hierarchy culls and
 * sorts its children and comes back through it for each one. The plane bits travel down with the
 * view context: a sphere wholly inside a plane drops that plane's test for what it encloses, and
 * the bits decide between plain and clipped drawing. Node models instead walk their tree depth
 * first, giving each node a view context of its own.
 */
#include "render/draw_sort.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/services.h"
#include "render/render_backend.h"
#include "render/scene.h"
#include "render/sine_table.h"
#include "render/vertex_clip.h"
#include "render/vertex_setup.h"
#include "script/script_instances.h"
#include "world/level_file.h"
#include "world/node_tree.h"
#include "world/object_store.h"
#include "world/texture_table.h"

// Shared by nested sorts: each context works from its own sortBuffer position, because a
// hierarchy's entries are still being read while its children sort theirs.
SortEntry sortEntryBuffer[kSortEntryCount];
uint8_t planeFacingTable[kPlaneFacingBytes];
// Every sort through the drawing functions fills this from index 0, so the distances hold only
// until the heap sort is done. Nested draws may overwrite them; the drawing loops read only the
// entries.
double sortDistances[kSortMaxEntries];

namespace {

// What a node model's script is handed by address: the node's pose, the camera, the outer camera and the
// object it may put in the node's place.
struct NodeMessageBlock {
  Transform pose;
  Transform camera;
  Transform outerCamera;
  Addr replacement;
};
// Placed in the script address space because scripts receive the addresses of its fields. There is
// one block for all nodes, so each beginNodeView must finish with its values before the next node
// is begun.
NodeMessageBlock* const nodeMessage = regionPlace<NodeMessageBlock>(1);

constexpr uint16_t kNodeMessage = 26;

// The object a node's script put in the node's place, per context; null when the node draws itself.
ObjectRecord* nodeReplacement[kViewContextCount];

ModelRecord* modelOf(const ObjectRecord* obj) {
  const ObjectParams* params = obj ? obj->params.get() : nullptr;
  return params ? params->model.get() : nullptr;
}

// An object without params has radius 0 and is culled as a single point.
float boundingRadiusOf(const ObjectRecord* obj) {
  const ObjectParams* params = obj->params.get();
  return params ? params->boundingRadius : 0.0f;
}

double squaredDistance(const Vec3& a, const Vec3& b) {
  // The operands are widened before subtracting, which keeps small differences between large
  // coordinates. The square root is left out because the order is the same without it.
  const double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y,
               dz = static_cast<double>(a.z) - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// How many entries a sort in ctx may hold: a level with more groups or children than the buffer keeps the
// nearest-listed ones rather than writing past it.
int32_t sortRoom(const ViewContext* ctx) {
  const ptrdiff_t used = ctx->sortBuffer - sortEntryBuffer;
  if (used < 0 || used >= kSortEntryCount) return 0;
  // Two limits apply: the entries left in the shared buffer, and kSortMaxEntries, the length of
  // the distance array that each sort starts from 0.
  return static_cast<int32_t>(std::min<ptrdiff_t>(kSortMaxEntries, kSortEntryCount - used));
}


bool inFront(const float* plane, const Vec3& p) {
  return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z - plane[3] > 0.0f;
}

// Positions count from 1, as in the heap. An entry and its distance must move together, since they
// are linked only by index.
void swapEntries(SortEntry* entries, double* distances, int32_t a, int32_t b) {
  std::swap(entries[a - 1], entries[b - 1]);
  std::swap(distances[a - 1], distances[b - 1]);
}

// Restores a max-heap below position i, whose children are 2i and 2i + 1. With distances 4, 9, 7
// and i = 1 the larger child is 9, so the result is 9, 4, 7. Positions count from 1, so d[c - 1]
// is the left child and d[c] the right.
void siftDownWith(int32_t i, int32_t n, SortEntry* entries, double* d) {
  int32_t c = 2 * i;
  while (c <= n) {
    if (c < n && d[c - 1] < d[c]) ++c;
    if (!(d[i - 1] < d[c - 1])) return;
    swapEntries(entries, d, i, c);
    i = c;
    c = 2 * c;
  }
}

void drawFacesOf(const FaceGroup* first, const FaceGroup* end, ViewContext* ctx, int32_t bits) {
  for (const FaceGroup* g = first; g < end; ++g) {
    if (bits == kPlanesInside) {
      drawGroupInside(g, ctx);
    } else {
      drawGroupClipped(g, ctx, bits);
    }
  }
}

const Vec3& eyeOf(const ViewContext* ctx) { return ctx->camera->position; }

// A sphere-tree node or list: its sphere against the planes bits straddles, as cullSphereInContext.
int32_t cullTreeSphere(Addr node, const ViewContext* ctx, int32_t bits) {
  const SphereList* sphere = toPtr<SphereList>(node);  // nodes and lists keep their sphere at the same place
  const Vec3 centre = {sphere->centre[0], sphere->centre[1], sphere->centre[2]};
  return cullSphereInContext(ctx, &centre, sphere->radius, bits);
}

void drawLeafFace(Addr leaf, ViewContext* ctx, int32_t bits, bool clipped) {
  const ModelFace* face = toPtr<SphereLeaf>(leaf)->face.get();
  if (!face || !faceVisible(face, ctx)) return;
  if (clipped) {
    drawFaceClipped(face, ctx, bits);
  } else {
    drawFace(face, ctx);
  }
}

void drawListFaces(Addr list, ViewContext* ctx, int32_t bits, bool clipped) {
  const SphereList* l = toPtr<SphereList>(list);
  const Addr* entries = toPtr<Addr>(l->entries);
  if (!entries) return;
  for (int32_t i = 0; i < l->count; ++i)
    if (entries[i]) drawLeafFace(entries[i], ctx, bits, clipped);
}

Addr childOf(Addr node, int k) { return toPtr<SphereNode>(node)->child[k]; }

}  // namespace

TextureRecord* textureOf(uint16_t texture) {
  if (texture == kNoTexture || texture >= kTextureNameCount) return nullptr;
  return textureNameTable[texture].handle.get();
}

void drawObjectBySort(ViewContext* ctx, int32_t bits) {
  ObjectRecord* obj = ctx->object;
  // The sort type also fixes what the object's child address means: a first child object for 1, a
  // sphere tree header for 3, a root tree node for 5. Changing one without the other would misread
  // memory.
  switch (obj->sortType) {
    case 0:
      drawModel(ctx, bits);
      break;
    case 1:
      if (obj->child) {
        // An object with children draws only them; its own model is used when it has none.
        drawHierarchy(toPtr<ObjectRecord>(obj->child), ctx, bits);
      } else if (ctx->model) {
        drawModel(ctx, bits);
      }
      break;
    case 3:
      // The mode is not part of the context, so it is switched back right after the draw to keep
      // it from reaching later objects.
      setBspDrawMode(1);
      drawBspModel(ctx, bits);
      setBspDrawMode(0);
      break;
    case 5:
      drawNodeModel(ctx, bits);
      break;
    case 6:
      drawSprite(ctx, bits);
      break;
    default:
      fatalMessage("ERROR: Should be handling all sort types!");
      break;
  }
}

// Bits 8 to 12 name the planes still to test, the low byte those already passed. Starting from
// 0x1F00, a sphere inside all five planes gives 0x001F; if it straddles plane 2 the result is
// 0x041F, and a smaller sphere within it is tested against plane 2 alone.
int32_t cullSphereInContext(const ViewContext* ctx, const Vec3* centre, float radius, int32_t bits) {
  int32_t low = bits & 0xFF;
  int32_t straddled = (bits >> 8) & 0x1F;
  for (int k = 0; k < kViewPlaneCount; ++k) {
    const int32_t bit = 1 << k;
    if (!(straddled & bit)) continue;
    const Plane& p = ctx->viewPlanes[k];
    const float s = p.nx * centre->x + p.ny * centre->y + p.nz * centre->z - p.d;
    // Planes point inward: a sphere entirely behind any one of them is out, whatever the others
    // say.
    if (s < -radius) return kPlanesOutside;
    low |= bit;
    // Wholly in front of this plane, so nothing inside the sphere needs testing against it again.
    if (s > radius) straddled &= ~bit;
  }
  return (straddled << 8) | low;
}

void updateViewPlaneDistances(ViewContext* ctx) {
  const Vec3& eye = eyeOf(ctx);
  for (int k = 0; k < 4; ++k) {
    Plane& p = ctx->viewPlanes[k];
    // The first four planes pass through the eye, the fifth through points[0]. The distances
    // follow from the normals and the eye, so they must be worked out again after either changes:
    // normal (0, 0, 1) and eye (3, 4, 5) give 5.
    p.d = p.nx * eye.x + p.ny * eye.y + p.nz * eye.z;
  }
  Plane& f = ctx->viewPlanes[4];
  f.d = f.nx * ctx->points[0].x + f.ny * ctx->points[0].y + f.nz * ctx->points[0].z;
}

void siftDown(int32_t i, int32_t n, SortEntry* entries) { siftDownWith(i, n, entries, sortDistances); }

// Sorts into ascending distance, so callers draw from the last entry down to get the farthest
// first. From the heap 9, 4, 7 the steps give 7, 4, 9 and then 4, 7, 9. Zero or one entry is left
// as it is.
void heapSortFaces(SortEntry* entries, double* distances, int32_t n) {
  for (int32_t i = n / 2; i >= 1; --i) siftDownWith(i, n, entries, distances);
  while (n > 1) {
    swapEntries(entries, distances, 1, n);
    --n;
    siftDownWith(1, n, entries, distances);
  }
}

int faceVisible(const ModelFace* face, const ViewContext* ctx) {
  if (textureTwoSided(face->texture)) return 1;
  // A face naming a plane the model lacks has no front to be seen from.
  if (!ctx->planes || !ctx->model || face->plane >= ctx->model->planeCount) return 0;
  const FacePlane& p = ctx->planes[face->plane];
  const Vec3& eye = eyeOf(ctx);
  // An eye exactly on the plane sees the face edge-on and counts as not visible: with normal (0,
  // 0, 1) and d = 2, an eye at z = 5 gives 3, at z = 2 gives 0.
  return p.nx * eye.x + p.ny * eye.y + p.nz * eye.z - p.d > 0.0f ? 1 : 0;
}

void drawGroupInside(const FaceGroup* group, ViewContext* ctx) {
  for (const ModelFace* f = group->firstFace.get(); f && f < group->endFace.get(); ++f)
    if (faceVisible(f, ctx)) drawFace(f, ctx);
}

void drawGroupClipped(const FaceGroup* group, ViewContext* ctx, int32_t bits) {
  for (const ModelFace* f = group->firstFace.get(); f && f < group->endFace.get(); ++f)
    if (faceVisible(f, ctx)) drawFaceClipped(f, ctx, bits);
}

void drawModel(ViewContext* ctx, int32_t bits) {
  if (bits == kPlanesOutside) return;
  if (bits == kPlanesInside) {
    drawModelSorted(ctx);
    return;
  }
  ModelRecord* model = ctx->model;
  if (!model || !model->groups) return;
  // The group culling below reads the plane distances, so they must match the current eye first.
  updateViewPlaneDistances(ctx);
  const Vec3 o = {ctx->object->x, ctx->object->y, ctx->object->z};
  SortEntry* entries = ctx->sortBuffer;
  const int32_t room = sortRoom(ctx);
  int32_t n = 0;
  FaceGroup* groups = model->groups.get();
  for (int32_t i = 0; i < model->groupCount && n < room; ++i) {
    FaceGroup* g = &groups[i];
    const Vec3 c = {g->centre[0], g->centre[1], g->centre[2]};
    const int32_t r = cullSphereInContext(ctx, &c, g->radius, bits);
    if (r == kPlanesOutside) continue;
    entries[n] = {addrOf(g), r};
    // Culling takes the centre in the model's own space, while the sort distance adds the object's
    // position and measures from cameraPosition.
    sortDistances[n] = squaredDistance(cameraPosition, {o.x + c.x, o.y + c.y, o.z + c.z});
    ++n;
  }
  heapSortFaces(entries, sortDistances, n);
  for (int32_t i = n - 1; i >= 0; --i) {
    const FaceGroup* g = toPtr<FaceGroup>(entries[i].item);
    if (entries[i].bits == kPlanesInside) {
      drawGroupInside(g, ctx);
    } else {
      drawGroupClipped(g, ctx, entries[i].bits);
    }
  }
}

void drawModelSorted(ViewContext* ctx) {
  ModelRecord* model = ctx->model;
  if (!model || !model->groups) return;
  const Vec3 o = {ctx->object->x, ctx->object->y, ctx->object->z};
  SortEntry* entries = ctx->sortBuffer;
  const int32_t n = std::min<int32_t>(model->groupCount, sortRoom(ctx));
  FaceGroup* groups = model->groups.get();
  for (int32_t i = 0; i < n; ++i) {
    const FaceGroup* g = &groups[i];
    entries[i] = {addrOf(g), kPlanesInside};
    sortDistances[i] =
        squaredDistance(cameraPosition, {o.x + g->centre[0], o.y + g->centre[1], o.z + g->centre[2]});
  }
  const Vec3& eye = eyeOf(ctx);
  // Each plane is tested once and its faces look the answer up. Planes past the table's size are
  // left out, and a one-sided face naming one of them counts as facing away.
  const int32_t planeCount = ctx->planes ? std::min<int32_t>(model->planeCount, kPlaneFacingBytes) : 0;
  for (int32_t k = 0; k < planeCount; ++k) {
    const FacePlane& p = ctx->planes[k];
    ctx->planeFacing[k] = p.nx * eye.x + p.ny * eye.y + p.nz * eye.z - p.d > 0.0f ? 1 : 0;
  }
  auto facing = [&](const ModelFace* f) { return f->plane < planeCount && ctx->planeFacing[f->plane] == 1; };
  heapSortFaces(entries, sortDistances, n);
  for (int32_t i = n - 1; i >= 0; --i) {
    const FaceGroup* g = toPtr<FaceGroup>(entries[i].item);
    const ModelFace* first = g->firstFace.get();
    if (!first) continue;
    const bool twoSided = textureTwoSided(first->texture);
    for (const ModelFace* f = first; f < g->endFace.get(); ++f) {
      if (!twoSided && !facing(f)) continue;
      for (int k = 0; k < 3; ++k) {
        // Looks for the first vertex not yet set up in this frame and hands the list on from
        // there: if vertex 0 is current and vertex 1 is old, setup starts at vertex 1. A negative
        // stamp ends the search for this face, and a face whose vertices are all current needs no
        // call.
        const int64_t stamp = cachedVertexStamp(ctx, f->vertex[k]);
        if (stamp < 0) break;
        if (stamp != static_cast<uint32_t>(ctx->frameStamp)) {
          setupVertexList(&f->vertex[k], f, ctx);
          break;
        }
      }
    }
  }
  // Drawing is a second pass, after the setup pass has gone through all groups.
  for (int32_t i = n - 1; i >= 0; --i) {
    const FaceGroup* g = toPtr<FaceGroup>(entries[i].item);
    for (const ModelFace* f = g->firstFace.get(); f && f < g->endFace.get(); ++f)
      if (facing(f) || textureTwoSided(f->texture)) drawFace(f, ctx);
  }
}

void drawHierarchy(ObjectRecord* firstChild, ViewContext* ctx, int32_t bits) {
  SortEntry* entries = ctx->sortBuffer;
  const int32_t room = sortRoom(ctx);
  int32_t n = 0;
  for (ObjectRecord* obj = firstChild; obj && n < room; obj = obj->next.get()) {
    const Vec3 p = {obj->x, obj->y, obj->z};
    // Children are culled in the scene's space by their own positions, with the parent's bits, so
    // a plane the parent has cleared is not tested again.
    const int32_t r = cullSphereInScene(&p, boundingRadiusOf(obj), bits);
    if (r == kPlanesOutside) continue;
    entries[n] = {addrOf(obj), r};
    sortDistances[n] = squaredDistance(cameraPosition, p);
    ++n;
  }
  heapSortFaces(entries, sortDistances, n);
  // The children share one child view, which beginObjectView is given anew for each object. The
  // sorted entries must survive until the loop ends.
  ViewContext* children = beginChildView(n, ctx);
  if (!children) return;
  for (int32_t i = n - 1; i >= 0; --i) {
    ViewContext* c = beginObjectView(children, toPtr<ObjectRecord>(entries[i].item));
    if (c) drawObjectBySort(c, entries[i].bits);
  }
}

void drawBspModel(ViewContext* ctx, int32_t bits) {
  const SphereTreeHeader* tree = toPtr<SphereTreeHeader>(ctx->object->child);
  if (!tree || !tree->nodes) return;
  const Vec3 origin = {0.0f, 0.0f, 0.0f};
  // The bounding sphere is centred on the origin because the test runs in the object's own space.
  const int32_t r = cullSphereInContext(ctx, &origin, boundingRadiusOf(ctx->object), bits);
  if (r == kPlanesOutside) return;
  if (r == kPlanesInside) {
    drawSphereTreeInside(tree->nodes, ctx);
  } else {
    drawSphereTreeClipped(tree->nodes, ctx, r);
  }
}

// Recurses into all but the last child and loops on that one, which keeps the recursion shallower.
// The bits narrow on the way down, and once a sphere is wholly inside, its subtree goes to the
// version without tests.
void drawSphereTreeClipped(Addr node, ViewContext* ctx, int32_t bits) {
  while (node) {
    const uint8_t kind = *toPtr<uint8_t>(node);
    // A leaf has no sphere test of its own here and is clipped with the bits of the node above it.
    if (kind == kSphereLeaf) {
      drawLeafFace(node, ctx, bits, true);
      return;
    }
    bits = cullTreeSphere(node, ctx, bits);
    if (bits == kPlanesOutside) return;
    if (bits == kPlanesInside) {
      drawSphereTreeInside(node, ctx);
      return;
    }
    if (kind == kSphereList) {
      drawListFaces(node, ctx, bits, true);
      return;
    }
    if (kind == kSphereSplit) {
      const float* plane = toPtr<SphereNode>(node)->plane;
      // Bit i is set when view point i lies in front of the split plane; bit 4 is the eye. If all
      // points lie on one side, only that side's child is followed: child 2 behind, child 0 in
      // front. Otherwise the far side is drawn first, child 1 next and the eye's side last.
      int32_t front = 0;
      for (int i = 0; i < kViewPlaneCount; ++i)
        if (inFront(plane, ctx->points[i])) front |= 1 << i;
      if (front == 0) {
        node = childOf(node, 2);
      } else if (front == 0x1F) {
        node = childOf(node, 0);
      } else if (!(front & 0x10)) {
        // The eye behind the plane: the front side is the far one.
        drawSphereTreeClipped(childOf(node, 0), ctx, bits);
        drawSphereTreeClipped(childOf(node, 1), ctx, bits);
        node = childOf(node, 2);
      } else {
        drawSphereTreeClipped(childOf(node, 2), ctx, bits);
        drawSphereTreeClipped(childOf(node, 1), ctx, bits);
        node = childOf(node, 0);
      }
    } else if (kind == kSphereNode) {
      drawSphereTreeClipped(childOf(node, 2), ctx, bits);
      drawSphereTreeClipped(childOf(node, 1), ctx, bits);
      node = childOf(node, 0);
    } else {
      return;
    }
  }
}

void drawSphereTreeInside(Addr node, ViewContext* ctx) {
  while (node) {
    const uint8_t kind = *toPtr<uint8_t>(node);
    if (kind == kSphereLeaf) {
      drawLeafFace(node, ctx, kPlanesInside, false);
      return;
    }
    if (kind == kSphereList) {
      drawListFaces(node, ctx, kPlanesInside, false);
      return;
    }
    if (kind != kSphereSplit && kind != kSphereNode) return;
    // No split plane is consulted here: the children are drawn in the fixed order 2, 1, 0 for both
    // node kinds.
    drawSphereTreeInside(childOf(node, 2), ctx);
    drawSphereTreeInside(childOf(node, 1), ctx);
    node = childOf(node, 0);
  }
}

void drawNodeModel(ViewContext* ctx, int32_t) {
  ObjectRecord* obj = ctx->object;
  TreeNode* root = toPtr<TreeNode>(obj->child);
  if (!root) return;
  const Vec3 p = {obj->x, obj->y, obj->z};
  // The passed bits are ignored and every plane is tested afresh. The result then serves the whole
  // tree, since nodes are not culled one by one.
  const int32_t a = cullSphereInScene(&p, boundingRadiusOf(obj), kPlanesToTest);
  if (a == kPlanesOutside) return;
  // Saved before any node changes the view, so every node's script in this tree gets the camera as
  // it was outside the model.
  nodeMessage->outerCamera = *ctx->camera;
  ViewContext* n = beginNodeView(ctx, root, a, obj);
  if (n) drawNodeTree(n, root, a, obj);
}

ViewContext* beginNodeView(ViewContext* ctx, TreeNode* node, int32_t, ObjectRecord* object) {
  // Contexts and cameras are used as stacks, one slot per tree level, and siblings reuse the same
  // slot. Both limits are checked before anything is written; drawNodeTree takes the null as
  // nothing to draw and skips the subtree.
  if (ctx + 1 >= viewContexts + kViewContextCount || ctx->camera + 1 >= cameraTransforms + kCameraTransformCount) {
    debugPrint("Node model nested too deeply: node not drawn.");
    return nullptr;
  }
  ViewContext* nested = ctx + 1;
  *nested = *ctx;
  nested->camera = ctx->camera + 1;
  ObjectRecord*& replacement = nodeReplacement[nested - viewContexts];
  // The slot may still hold a sibling's replacement, so it is cleared for each node.
  replacement = nullptr;

  Transform& pose = nodeMessage->pose;
  poseRotation(&pose, node->pose);
  nodeMessage->camera = *ctx->camera;
  nodeMessage->replacement = 0;
  const float instance = object->instance;
  // The range is checked on the float before it is narrowed to 16 bits. An object outside it has
  // no script to ask, and the node keeps its own pose.
  if (instance >= 0.0f && instance < static_cast<float>(kNoInstance)) {
    setCallArg(addrOf(node) + kTreeNodeName, 1);
    setCallArg(addrOf(&nodeMessage->pose), 2);
    setCallArg(addrOf(&nodeMessage->camera), 3);
    setCallArg(addrOf(&nodeMessage->outerCamera), 4);
    setCallArg(addrOf(&nodeMessage->replacement), 5);
    scriptSendMessage(static_cast<uint16_t>(instance), kNodeMessage);
  }
  // Pose and camera are read back from the message block, after the script had the chance to
  // change them through their addresses.
  const Transform& n = nodeMessage->pose;
  const Transform& p = nodeMessage->camera;
  const Vec3 off = {node->offset[0], node->offset[1], node->offset[2]};
  // Moves the eye into the node's space: first the offset is taken off, then the transposed
  // rotation undoes the pose. A camera at (5, 0, 0) and an offset of (2, 0, 0) leave (3, 0, 0) to
  // be rotated. The lights below take the same path.
  const Vec3 eye = {p.position.x - off.x, p.position.y - off.y, p.position.z - off.z};
  rotateVectorTransposed(&nested->camera->position, &eye, &n);
  const int32_t lights = std::clamp(ctx->lightCount, 0, kViewLightCount);
  for (int32_t i = 0; i < lights; ++i) {
    const Vec3 q = {ctx->lightPositions[i].x - off.x, ctx->lightPositions[i].y - off.y,
                    ctx->lightPositions[i].z - off.z};
    rotateVectorTransposed(&nested->lightPositions[i], &q, &n);
    nested->lightIndices[i] = ctx->lightIndices[i];
  }
  nested->lightCount = lights;
  multiplyMatrix(nested->camera, &n, &p);
  transformPlanes(nested->viewPlanes, ctx->viewPlanes, &n);
  // Needs both the nested eye and the turned plane normals, so it follows the steps that set them.
  updateViewPlaneDistances(nested);

  if (ObjectRecord* x = toPtr<ObjectRecord>(nodeMessage->replacement)) {
    const ModelRecord* own = ctx->model;
    nested->object = x;
    nested->model = modelOf(x);
    // Model and planes must change together, since faceVisible checks a face's plane index against
    // the model and then reads the planes. The vertex cache is advanced by the outer model's
    // vertex count.
    nested->planes = nested->model ? nested->model->planes.get() : nullptr;
    nested->vertexCache = vertexCacheAfter(ctx->vertexCache, own ? own->vertexCount : 0);
    // The stand-in's vertices share cache slots with whatever stood in for another node this frame.
    nested->frameStamp = nextFrameStamp();
    replacement = x;
  }
  setViewMatrix(nested->camera);
  return nested;
}

void drawNodeTree(ViewContext* ctx, TreeNode* node, int32_t bits, ObjectRecord* object) {
  if (!ctx || !node) return;
  // A replacement is drawn as a whole model, and the node's own faces and its children are then
  // left out.
  if (nodeReplacement[ctx - viewContexts]) {
    const ModelRecord* m = ctx->model;
    if (m && m->groups) drawFacesOf(m->groups.get(), m->groups.get() + m->groupCount, ctx, bits);
    return;
  }
  // The node's own faces come before its children, because beginning a child sets another view
  // matrix, which is not put back afterwards.
  drawFacesOf(node->firstGroup.get(), node->endGroup.get(), ctx, bits);
  for (TreeNode* c = toPtr<TreeNode>(node->firstChild); c; c = toPtr<TreeNode>(c->nextSibling))
    drawNodeTree(beginNodeView(ctx, c, bits, object), c, bits, object);
}
