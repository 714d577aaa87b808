/*
 * Checks soft-body sets from raw blob to running model. Specs of small cloths and ropes are
 * written to bytes, placed in the fixture's game space and attached to its set. Expectations then
 * read the blob's own fields as well as the instances, because preparation rewrites the blob in
 * place. Later tests cover the scratch stack's bookkeeping, the hook on a model's node and the
 * setters that reach each instance. The last one runs the same set through a scene host's commands
 * and a full scene update, where the order of commands matters.
 */
#include "scene/soft_body_sets.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "render/model_test_files.h"
#include "scene/scene_models.h"
#include "scene/soft_body_colliders.h"
#include "scene/soft_body_test_fixture.h"

namespace {

using namespace soft_body_testing;

using SoftBodySetTest = SoftBodyTest;

TEST_F(SoftBodySetTest, RawClothIsStampedAndRelocatedOnce) {
  const Bytes bytes = WriteCloth(GridCloth(3, 3, 1));
  std::uint8_t* blob = Place(bytes);
  // In a raw blob a table field counts 16-byte units from the blob's start. It is read from the
  // untouched copy, since preparation replaces the field in `blob` with a game address.
  const std::uint32_t linksUnit = Get<std::uint32_t>(bytes, nuno::kLinks);
  ClothInstance* first = static_cast<ClothInstance*>(AttachSoftBody(&set, blob, bytes.size(), 0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(blob[0], 0);
  EXPECT_EQ(blob[1], 0);
  EXPECT_EQ(blob[2], 'C');
  EXPECT_EQ(blob[3], 'S');
  EXPECT_EQ(ReadLeField<std::uint32_t>(blob, nuno::kLinks), GameAddress(blob + 16 * linksUnit));
  // Packet entries point at their blocks and carry the index list's start.
  const std::uint8_t* entry = BlobAddress(blob, nuno::kPackets);
  EXPECT_EQ(StripVertexCount(StripBlock(entry)), 6u);
  // The strip has 6 vertices, so the stored start is (6 * 3 + 10) >> 2 = 28 >> 2 = 7.
  EXPECT_EQ(ReadLeField<std::uint32_t>(entry, 4), (6u * 3 + 10) >> 2);

  // The same blob serves a second cloth. Preparation refuses it this time, but attaching goes on
  // to create the instance. The links field must keep its first address, because relocating it
  // again would treat that address as a unit count.
  ClothInstance* second = static_cast<ClothInstance*>(AttachSoftBody(&set, blob, bytes.size(), 1));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ReadLeField<std::uint32_t>(blob, nuno::kLinks), GameAddress(blob + 16 * linksUnit));
  EXPECT_EQ(second->source, &set.sources[1]);
  EXPECT_EQ(set.clothCount, 2);
  EXPECT_EQ(PrepareSoftBodyBlob(blob, bytes.size()), nullptr) << "prepared blobs are not raw";
}

TEST_F(SoftBodySetTest, AnotherMagicCreatesNothing) {
  Bytes bytes = WriteCloth(GridCloth(2, 2, 1));
  std::memcpy(bytes.data(), "NUNX", 4);
  std::uint8_t* blob = Place(bytes);
  EXPECT_EQ(AttachSoftBody(&set, blob, bytes.size(), 0), nullptr);
  // The whole blob is compared, so a refusal may not leave a partial stamp or a relocated field
  // behind.
  EXPECT_EQ(std::memcmp(blob, bytes.data(), bytes.size()), 0);
  EXPECT_EQ(set.clothCount, 0);
  // A blob outside the game space cannot be relocated.
  Bytes outside = WriteCloth(GridCloth(2, 2, 1));
  EXPECT_EQ(PrepareSoftBodyBlob(outside.data(), outside.size()), nullptr);
}

// Each breaks one rule; the blob must be refused and left as it was.
TEST_F(SoftBodySetTest, BrokenClothBlobsAreRefusedUntouched) {
  // The 3 x 3 grid gives N = 9 particles, P = 3 of them pinned, and no extra surface points, so S
  // and Q are 0. Many cases use the first bad value: link or strip index 9, skinning index 3, P =
  // 10, Q = 1.
  const Cloth good = GridCloth(3, 3, 1);
  struct Case {
    const char* name;
    std::function<void(Cloth&)> edit;
    std::function<void(Bytes&)> patch;
  };
  // The returned lambda runs after this call has ended, so it must hold copies of the offset and
  // value. Capturing by reference would leave it reading dead arguments.
  auto u32 = [](std::size_t at, std::uint32_t v) { return [=](Bytes& b) { Put(b, at, v); }; };
  // `edit` changes the spec before it is written and `patch` changes the finished bytes. Patches
  // reach counts and offsets that would then disagree with the tables really written. The unused
  // one of the two is null and is skipped by the loop.
  const std::vector<Case> cases = {
      {"link past N", [](Cloth& c) { c.links[4][1] = 9; }, nullptr},
      {"link below -1", [](Cloth& c) { c.links[4][0] = -2; }, nullptr},
      {"first-family chain in a cycle", [](Cloth& c) { c.links[7][3] = 1; }, nullptr},
      {"second-family chain in a cycle", [](Cloth& c) { c.links[5][1] = 3; }, nullptr},
      {"chain start past N", [](Cloth& c) { c.firstChains[0] = 9; }, nullptr},
      {"skinning index past P + Q",
       [](Cloth& c) { c.skins.push_back({MatrixIdentity(), 0, {{3, 1.0f}}}); }, nullptr},
      {"strip index past N + S", [](Cloth& c) { c.strips[0].indexes[2] = 9; }, nullptr},
      {"129 packets in pass A", [](Cloth& c) { c.strips.resize(129, c.strips[0]); }, nullptr},
      {"17 colliders", [](Cloth& c) { c.colliders.resize(17); }, nullptr},
      {"no substeps", [](Cloth& c) { c.params.substeps = 0; }, nullptr},
      {"step rate 0", [](Cloth& c) { c.params.rate = 0.0f; }, nullptr},
      {"infinite step rate", [](Cloth& c) { c.params.rate = INFINITY; }, nullptr},
      {"step rate NaN", [](Cloth& c) { c.params.rate = NAN; }, nullptr},
      {"P above N", nullptr, u32(nuno::kPinned, 10)},
      {"Q above S", nullptr, u32(nuno::kPinnedSurface, 1)},
      {"N past the link table", nullptr, u32(nuno::kParticles, 1000)},
      {"table past the end", nullptr, u32(nuno::kFreeRest, 0x0FFFFFFF)},
      {"skinning records past the end", nullptr, u32(nuno::kSkinCount, 3)},
      {"strip block past the end",
       nullptr,
       [](Bytes& b) {
         // The header field gives the packet entries' unit, and an entry's first word gives its
         // strip block's unit. The patch aims that word at the blob's last whole unit: the start
         // is still inside, but only 16 or so bytes remain, too few for the block.
         const std::size_t entry = 16 * std::size_t{Get<std::uint32_t>(b, nuno::kPackets)};
         Put(b, entry, static_cast<std::uint32_t>(b.size() / 16 - 1));
       }},
      {"strip vertex count past the block",
       nullptr,
       [](Bytes& b) {
         const std::size_t entry = 16 * std::size_t{Get<std::uint32_t>(b, nuno::kPackets)};
         // Two unit offsets are followed here, from header to entry and from entry to block. The
         // vertex count sits 4 bytes into the block, and 32767 vertices cannot fit in so small a
         // blob.
         const std::size_t block = 16 * std::size_t{Get<std::uint32_t>(b, entry)};
         Put(b, block + 4, std::uint32_t{0x7FFF});
       }},
      {"short header", nullptr, [](Bytes& b) { b.resize(150); }},
      {"a table in the header", nullptr, u32(nuno::kLinks, 4)},
      {"colliders over the packet entries",
       [](Cloth& c) { c.colliders.resize(1); },
       [](Bytes& b) { Put(b, nuno::kColliderTable, Get<std::uint32_t>(b, nuno::kPackets)); }},
      {"packet entries inside a strip block",
       nullptr,
       [](Bytes& b) {
         // Moves the packet table onto the first strip block. Both ranges lie inside the blob, so
         // only a check for overlap catches this; preparing it would write entry fields over strip
         // data.
         const std::size_t entry = 16 * std::size_t{Get<std::uint32_t>(b, nuno::kPackets)};
         Put(b, nuno::kPackets, Get<std::uint32_t>(b, entry));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cloth spec = good;
    if (c.edit) c.edit(spec);
    Bytes bytes = WriteCloth(spec);
    if (c.patch) c.patch(bytes);
    std::uint8_t* blob = Place(bytes);
    // The check runs before the attach, and the comparison after both, so neither may write to a
    // blob that is refused.
    EXPECT_FALSE(CheckSoftBodyBlob(blob, bytes.size()));
    EXPECT_EQ(AttachSoftBody(&set, blob, bytes.size(), 0), nullptr);
    EXPECT_EQ(std::memcmp(blob, bytes.data(), bytes.size()), 0);
  }
  EXPECT_EQ(set.clothCount, 0);
  // The fixture itself passes.
  const Bytes bytes = WriteCloth(good);
  // Without this control, a fixture that was itself broken would make every case above pass for
  // the wrong reason.
  EXPECT_TRUE(CheckSoftBodyBlob(Place(bytes), bytes.size()));
}

TEST_F(SoftBodySetTest, OldClothNeedsTheCallersParameters) {
  // Version "0209" comes before "0210", so the blob's own parameter block does not count.
  // Attaching has no other block to offer and creates nothing, yet the blob stays prepared, which
  // lets CreateClothInstance take it directly below.
  Cloth spec = GridCloth(2, 2, 1);
  std::memcpy(spec.version, "0209", 4);
  Bytes bytes = WriteCloth(spec);
  bytes.resize(bytes.size());  // the definition and parameter bytes are simply not read
  std::uint8_t* blob = Place(bytes);
  EXPECT_EQ(AttachSoftBody(&set, blob, bytes.size(), 0), nullptr);
  EXPECT_EQ(blob[2], 'C') << "prepared all the same";
  Params p;
  p.rate = 30.0f;
  const Bytes params = p.Write();
  ClothInstance* cloth = CreateClothInstance(&set, blob, 0, params.data());
  ASSERT_NE(cloth, nullptr);
  EXPECT_FLOAT_EQ(cloth->stepTime, 1.0f / 30);
  EXPECT_EQ(cloth->preRollTime, 0.0f);  // no definition header
  p.substeps = 0;
  // A caller's block must pass the same rule as a blob's: zero substeps are refused. The temporary
  // bytes live until the whole expression ends, so the pointer is good during the call.
  EXPECT_EQ(CreateClothInstance(&set, blob, 0, p.Write().data()), nullptr);
}

TEST_F(SoftBodySetTest, RopeBlobsArePreparedAndCreateRopes) {
  const Bytes bytes = WriteRope(3);
  std::uint8_t* blob = Place(bytes);
  EXPECT_TRUE(CheckSoftBodyBlob(blob, bytes.size()));
  EXPECT_NE(AttachSoftBody(&set, blob, bytes.size(), 0), nullptr);
  EXPECT_EQ(set.ropeCount, 1);
  EXPECT_EQ(blob[0], 0);
  // The second byte tells the prepared kinds apart: 1 for a rope, 0 for a cloth.
  EXPECT_EQ(blob[1], 1);
  EXPECT_EQ(blob[2], 'C');
  EXPECT_EQ(blob[3], 'S');
  Bytes broken = WriteRope(3);
  // The word 4 bytes into the first strand entry becomes 4, while the rope has only 3 segments.
  Put(broken, 16 * std::size_t{Get<std::uint32_t>(broken, himo::kStrandTable)} + 4,
      std::uint32_t{4});  // the strand runs past the segments
  EXPECT_FALSE(CheckSoftBodyBlob(Place(broken), broken.size()));
  Bytes noSubsteps = WriteRope(2);
  noSubsteps[himo::kParameters + 36] = 0;
  EXPECT_FALSE(CheckSoftBodyBlob(Place(noSubsteps), noSubsteps.size()));
}

TEST_F(SoftBodySetTest, AFifthClothIsRefused) {
  const Bytes bytes = WriteCloth(GridCloth(2, 2, 1));
  std::uint8_t* blob = Place(bytes);
  for (int i = 0; i < 4; ++i) ASSERT_NE(AttachSoftBody(&set, blob, bytes.size(), 0), nullptr);
  EXPECT_EQ(AttachSoftBody(&set, blob, bytes.size(), 0), nullptr);
  EXPECT_EQ(set.clothCount, 4);
  EXPECT_EQ(AttachSoftBody(&set, blob, bytes.size(), 5), nullptr) << "source slots are 0-4";
}

TEST_F(SoftBodySetTest, ScratchGrowsBetweenStepsAndPushesInSixteens) {
  AcquireSoftBodyScratch(100);
  EXPECT_EQ(GetSoftBodyScratchState().block, nullptr) << "only the main thread's sync allocates";
  SyncSoftBodyScratch();
  SoftBodyScratchState s = GetSoftBodyScratchState();
  ASSERT_NE(s.block, nullptr);
  EXPECT_EQ(s.capacity, 16384u);
  // A user on another thread only counts itself and its size.
  std::thread([] { AcquireSoftBodyScratch(20000); }).join();
  EXPECT_EQ(GetSoftBodyScratchState().block, s.block);
  SyncSoftBodyScratch();
  s = GetSoftBodyScratchState();
  // The capacity is the largest size wanted, 20000, not the sum of both users' sizes, 20100.
  EXPECT_EQ(s.capacity, 20000u);
  EXPECT_EQ(s.users, 2u);

  auto* a = static_cast<std::uint8_t*>(PushSoftBodyScratch(1));
  EXPECT_EQ(a, s.block);
  EXPECT_EQ(GetSoftBodyScratchState().top, s.block + 16);
  // Thirteen bytes alone would round up to 16, but the top moves by 32, from 16 to 48. A push
  // therefore takes some bytes beyond the request before rounding; for the 1-byte push above, the
  // total still fits in 16.
  auto* b = static_cast<std::uint8_t*>(PushSoftBodyScratch(13));
  EXPECT_EQ(b, s.block + 16);
  EXPECT_EQ(GetSoftBodyScratchState().top, s.block + 48);
  SyncSoftBodyScratch();  // not between steps: the block stays
  EXPECT_EQ(GetSoftBodyScratchState().block, s.block);
  // With the top at 48, another 20000 bytes would pass the capacity of 20000. The refused push
  // leaves nothing to pop, so the next pop undoes the 13-byte push and returns the top to 16.
  EXPECT_EQ(PushSoftBodyScratch(20000), nullptr) << "past the block's end";
  PopSoftBodyScratch();
  EXPECT_EQ(GetSoftBodyScratchState().top, s.block + 16);
  PopSoftBodyScratch();
  EXPECT_EQ(GetSoftBodyScratchState().top, s.block);

  // One release for each acquire, whichever thread made it. The block goes back to the shared pool
  // only at the sync that follows, once no users are left.
  ReleaseSoftBodyScratch();
  ReleaseSoftBodyScratch();
  SyncSoftBodyScratch();
  EXPECT_EQ(GetSoftBodyScratchState().block, nullptr);
  EXPECT_EQ(CountPoolFreeBytes(&shared), std::uint64_t{kSharedUnits - 2} * 16);
}

TEST_F(SoftBodySetTest, ColliderMatricesAreNormalisedAndScaled) {
  Cloth spec = GridCloth(2, 2, 1);
  Collider c;
  c.kind = kColliderCylinder;
  c.scale[0] = 5.0f;
  c.scale[1] = 6.0f;
  c.scale[2] = 7.0f;
  c.placement = MatrixIdentity();
  c.placement.m[0][0] = 2.0f;
  c.placement.m[1][1] = 0.0f;
  c.placement.m[1][2] = -3.0f;
  c.placement.m[2][1] = 0.5f;
  c.placement.m[2][2] = 0.0f;
  c.placement.m[3][0] = 9.0f;
  spec.colliders = {c};
  std::uint8_t* blob = nullptr;
  ASSERT_NE(MakeCloth(spec, &blob), nullptr);
  std::uint32_t count = 0;
  const Mat4 m = ReadLeField<Mat4>(SoftBodyBlobColliders(blob, &count), 32);
  ASSERT_EQ(count, 1u);
  // Each of the first three rows is brought to length 1 and then multiplied by its scale: (2, 0,
  // 0) becomes (5, 0, 0), (0, 0, -3) becomes (0, 0, -6) and (0, 0.5, 0) becomes (0, 7, 0). The
  // translation row keeps its 9.
  const float expected[4][4] = {{5, 0, 0, 0}, {0, 0, -6, 0}, {0, 7, 0, 0}, {9, 0, 0, 1}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(m.m[i][j], expected[i][j]) << i << "," << j;
}

TEST_F(SoftBodySetTest, HookAttachesAndDetachesWithTheTextureBase) {
  ClothInstance* cloth = MakeCloth(GridCloth(2, 2, 1));
  ASSERT_NE(cloth, nullptr);
  DetachSoftBodyHook(&set);  // no hooked model: nothing changes
  SetSoftBodyTextureBase(&set, 12);
  DetachSoftBodyHook(&set);
  EXPECT_EQ(cloth->textureBase, 12);

  node.textureRow = 5;
  AttachSoftBodyHook(&set, &node);
  ASSERT_NE(node.hooks, nullptr);
  EXPECT_EQ(node.hooks->user, &set);
  EXPECT_EQ(node.hooks->afterCompose, &SimulateModelSoftBodies);
  EXPECT_EQ(node.hooks->afterFirstList, &DrawModelSoftBodies);
  EXPECT_EQ(node.hooks->afterSecondList, &DrawModelSoftBodiesPassB);
  EXPECT_EQ(set.hookModel, &node);

  // Hooking another model takes the hook off this one first.
  DrawNode other{};
  ASSERT_EQ(InitDrawNode(&heap, &other, nullptr), 1);
  AttachSoftBodyHook(&set, &other);
  EXPECT_EQ(node.hooks, nullptr);
  // Moving to the other model subtracts the old node's row, 12 - 5 = 7. Attaching adds nothing
  // itself, so whoever hooks a model must set the base that includes its row.
  EXPECT_EQ(cloth->textureBase, 7);
  ASSERT_NE(other.hooks, nullptr);
  // `other` is a local that the set points at, so the hook must come off before the node is torn
  // down.
  DetachSoftBodyHook(&set);
  EXPECT_EQ(other.hooks, nullptr);
  EXPECT_EQ(set.hookModel, nullptr);
  FreeDrawNodeChildren(&heap, &other);
}

TEST_F(SoftBodySetTest, SetOperationsReachEveryInstance) {
  ClothInstance* a = MakeCloth(GridCloth(2, 2, 1));
  ClothInstance* b = MakeCloth(GridCloth(3, 2, 1));
  ASSERT_TRUE(a && b);
  // Cleared first so that the zeros below show that the setters ask for no restart, and the ones
  // at the end can come only from BindModelSource.
  a->restartPending = b->restartPending = 0;
  SetSoftBodiesVisible(&set, 0);
  SetSoftBodiesSimulating(&set, 0);
  SetSoftBodiesWind(&set, 1.0f, 2.0f, 3.0f);
  SetSoftBodiesPreRoll(&set, 2.0f, 0.25f);
  for (ClothInstance* c : {a, b}) {
    EXPECT_EQ(c->flagA, 0);
    EXPECT_EQ(c->flagB, 0);
    EXPECT_EQ(c->wind.z, 3.0f);
    EXPECT_EQ(c->wind.w, 0.0f);
    EXPECT_EQ(c->preRollTime, 2.0f);
    EXPECT_EQ(c->preRollStep, 0.25f);
    EXPECT_EQ(c->restartPending, 0);
  }
  BindModelSource(&set, &node, 3);
  EXPECT_EQ(set.sources[3].model, &node);
  EXPECT_EQ(a->restartPending, 1);
  EXPECT_EQ(b->restartPending, 1);
}

TEST_F(SoftBodySetTest, MatrixSourcesReadBonesOrTheIdentity) {
  node.bones[2] = Translation(1.0f, 2.0f, 3.0f);
  MatrixSource model{&node}, identity{};
  EXPECT_EQ(model.GetWorld(2).m[3][1], 2.0f);
  EXPECT_EQ(model.GetWorldInverse(2).m[3][2], -3.0f);
  EXPECT_EQ(model.GetBase(2).m[3][0], 1.0f);
  EXPECT_EQ(model.GetWorld(4).m[3][1], 0.0f) << "a bone past the node";
  EXPECT_EQ(identity.GetWorld(2).m[3][1], 0.0f);
  const Mat4 m = MatrixScaling(2.0f, 2.0f, 2.0f);
  // Vectors are rows and the translation is row 3. Scaling by 2 on the left leaves (1, 2, 3)
  // alone; on the right it gives (2, 4, 6).
  EXPECT_EQ(model.MulWorldLeft(2, m).m[3][1], 2.0f);   // m x world: translation stays
  EXPECT_EQ(model.MulWorldRight(2, m).m[3][1], 4.0f);  // world x m: translation scaled
  EXPECT_EQ(identity.MulBaseRight(2, m).m[0][0], 2.0f);
}

// The host object on the real set: setup prepares the resource once, the hook follows its
// commands, and releasing the scene gives everything back.
TEST_F(SoftBodySetTest, HostCommandsDriveTheSet) {
  AddResource(Preparing(), 100, model_test_files::WriteModelFile(model_test_files::SampleModel()));
  auto* m = MakeAs<SceneModel>(kSceneModel, 1);
  ASSERT_EQ(Cmd(m, 0, {100, 999}), 1);
  Cloth spec = GridCloth(3, 3, 1);
  Collider keyed;
  keyed.key = 9;
  // A default collider has key -1 and is bound when the cloth is created. The one with key 9 waits
  // for command 6 to name its key and source slot.
  spec.colliders = {Collider{}, keyed};
  const Bytes bytes = WriteCloth(spec);
  RegistryEntry* entry = AddResource(Preparing(), 60, bytes);
  Bytes wrong = bytes;
  std::memcpy(wrong.data(), "NUNX", 4);
  AddResource(Preparing(), 61, wrong);
  auto* host = MakeAs<SoftBodyHost>(kSceneSoftBodyHost, 2);
  EXPECT_EQ(Cmd(host, 0, {61}), 0);
  EXPECT_EQ(Cmd(host, 2, {0}), 0) << "not ready";
  ASSERT_EQ(Cmd(host, 0, {60}), 1);
  EXPECT_EQ(entry->state, kEntrySoftBody);
  // The entry's built object is its own data, since the blob is prepared in place and not copied.
  EXPECT_EQ(entry->built, entry->data);
  ASSERT_EQ(host->set.clothCount, 1);
  ClothInstance* cloth = host->set.cloths[0];
  EXPECT_EQ(cloth->colliders.count, 1u) << "key -1 only";
  cloth->restartPending = 0;
  // A repeated setup answers 0 but still restarts the cloth, so a result of 0 does not mean that
  // nothing happened.
  EXPECT_EQ(Cmd(host, 0, {60}), 0);
  EXPECT_EQ(cloth->restartPending, 1);

  ASSERT_EQ(Cmd(m, 5, {12, 0}), 1);
  EXPECT_EQ(Cmd(host, 4, {1, 2}), 0) << "bone limit = bone count";
  ASSERT_EQ(Cmd(host, 4, {1, 1}), 1);
  EXPECT_EQ(host->set.hookModel, &m->node);
  EXPECT_EQ(host->set.sources[0].model, &m->node);
  EXPECT_EQ(cloth->textureBase, 12 + m->model->textureId);
  ASSERT_EQ(Cmd(host, 6, {3, 9, 1}), 1);
  ASSERT_EQ(Cmd(host, 6, {3, 9, 1}), 1);
  EXPECT_EQ(cloth->colliders.count, 2u) << "bound once";
  EXPECT_EQ(cloth->colliders.items[1]->source, &host->set.sources[3]);
  ASSERT_EQ(Cmd(host, 6, {3, 9, 77}), 1) << "no object: nothing";
  ASSERT_EQ(Cmd(host, 2, {0}), 1);
  EXPECT_EQ(cloth->flagA, 0);
  ASSERT_EQ(Cmd(host, 8, {1.0f, 2.0f, 3.0f}), 1);
  EXPECT_EQ(cloth->wind.y, 2.0f);
  ASSERT_EQ(Cmd(host, 7, {1.5f, 0.5f}), 1);
  EXPECT_EQ(cloth->preRollStep, 0.5f);

  // The model's update runs the set: the scratch block is made between steps.
  EXPECT_EQ(GetSoftBodyScratchState().block, nullptr);
  UpdateSceneObjects(&root, 1.0f / 60);
  EXPECT_NE(GetSoftBodyScratchState().block, nullptr);

  // No object has id 77. The command still succeeds and unhooks the set, taking the model's whole
  // share, 12 plus its texture id, off the base.
  ASSERT_EQ(Cmd(host, 4, {77, 1}), 1);
  EXPECT_EQ(m->node.hooks, nullptr);
  EXPECT_EQ(cloth->textureBase, 0);
  // Hooked again so that the scene is released with a live hook; the strips and the scratch user
  // must still all be given back.
  ASSERT_EQ(Cmd(host, 4, {1, 1}), 1);
  ReleaseSceneObjects(&root);
  EXPECT_EQ(LiveSoftBodyStripCount(), 0u);
  EXPECT_EQ(GetSoftBodyScratchState().users, 0u);
}

}  // namespace
