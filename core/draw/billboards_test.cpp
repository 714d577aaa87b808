/*
 * Checks the buckets, the pass states, the quads, the matrices by kind and the shared resources
 * against a device that logs its calls. The fixture builds a table of 8 buckets, three textures
 * and a camera looking along +x. Tests then either insert items and draw the table, or pass single
 * items to the draw functions with a batch prepared by hand. Results are read back from the call
 * log, the shader constants, the vertex buffer and the user words that NoteCall records.
 */
#include "core/draw/billboards.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/draw/draw_test_fixture.h"
#include "core/draw/texture_sets.h"
#include "core/game_memory.h"

namespace {

using namespace draw_testing;

// A vertex buffer that never locks.
class RefusingBuffer final : public IDirect3DVertexBuffer9 {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // Fixed counts that free nothing, since the test keeps this object on its stack.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetDevice(IDirect3DDevice9**) override { return E_FAIL; }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT Lock(UINT, UINT, void**, DWORD) override {
    // Counted so a test can tell a refused lock from one that was not tried.
    ++locks;
    return D3DERR_INVALIDCALL;
  }
  HRESULT Unlock() override { return D3DERR_INVALIDCALL; }
  int locks = 0;
};

// The order in which callback items ran, by their user words.
std::vector<std::uintptr_t> g_called;
// Holds the address the callback received, not a copy, so it may be read only while that matrix
// lives.
const Mat4* g_lastParent = nullptr;
void NoteCall(BillboardItem*, BillboardBatch*, std::uintptr_t user, const Mat4* parent) {
  g_called.push_back(user);
  g_lastParent = parent;
}

// Takes the matrix by value and replaces x, y and z of row 3; its w stays as it was.
Mat4 Translated(Mat4 m, float x, float y, float z) {
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

void ExpectMatrixNear(const Mat4& a, const Mat4& b, float tolerance = 1e-5f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << "row " << r << " column " << c;
}

class Billboards : public DrawDeviceTest {
 protected:
  void SetUp() override {
    DrawDeviceTest::SetUp();
    // A fatal failure in the base set-up returns here but does not stop this function, which would
    // go on without a usable device.
    if (HasFatalFailure()) return;
    CreateVertexDeclarations(device);
    ASSERT_EQ(CreateShaderLibrary(), 1);
    ASSERT_TRUE(arena.Create(1 << 16, 0));
    // With 8 buckets each spans 0.125 of depth; the bucket numbers in the tests follow from this.
    ASSERT_EQ(CreateDepthBuckets(&arena.pool, &table, 8), 1);
    for (int g = 0; g < 3; ++g) {
      ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[g],
                                      nullptr),
                D3D_OK);
      // One frame per group, so cell (g, 0) is textures[g].
      entries[g].frames = &textures[g];
    }
    set.entries = entries;
    set.entriesUsed = 3;
    // Marks no cell as bound, so the first selection has to set its texture.
    set.boundGroup = set.boundFrame = -1;
    // A camera turned a quarter round the y axis.
    SetViewLookAt(&view, {0, 0, 0, 1}, {10, 0, 0, 1}, 0, kDefaultFov, 1, 1000, 1);
    GetInverseViewRotation(&view, &inverse);
    // Used by the tests that call the item functions directly; DrawDepthBuckets builds a batch of
    // its own.
    batch.textureSet = &set;
    batch.blendMode = kBillboardNoBlendMode;
    batch.inverseViewRotation = inverse;
    // These are globals and would otherwise carry calls over from the previous test.
    g_called.clear();
    g_lastParent = nullptr;
  }
  void TearDown() override {
    ReleaseDepthBuckets(&arena.pool, &table);
    // The set is a member of the fixture, so the global must not point to it after this test.
    g_LastTextureSet = nullptr;
    // Unbinds the billboard buffer, so the device no longer holds it through stream 0.
    if (device) device->SetStreamSource(0, nullptr, 0, 0);
    for (IDirect3DTexture9* t : textures)
      if (t) t->Release();
    DrawDeviceTest::TearDown();
  }

  BillboardItem Item(std::uint32_t kind, std::uintptr_t id = 0) {
    BillboardItem item{};
    item.kind = kind;
    item.width = 20;
    item.height = 10;
    item.colour = 0x80FF4020;
    // The left and top corners stay 0, so by default the quad shows the whole texture.
    item.rightU = item.bottomV = 1;
    AttachBillboardBuffer(nullptr, &item, 1);
    // The call shares its storage with the position and the matrix, so it is written for callback
    // items only.
    if (kind == kBillboardCallback) item.call = {NoteCall, id};
    return item;
  }
  // c30-c33 as the matrix they hold.
  Mat4 ObjectMatrix() {
    Mat4 t{};
    device->GetVertexShaderConstantF(30, &t.m[0][0], 4);
    // The constants are stored transposed, so this turns them back into the layout the matrix
    // builders use.
    return MatrixTranspose(t);
  }
  // The 77 has no effect on the drawing; it lets a test see that the value comes back unchanged.
  std::uint32_t Draw() { return DrawDepthBuckets(77, &table, &set, &view, 0); }

  HeapArena arena;
  DepthBucketTable table{};
  TextureSet set{};
  TextureSetGroupEntry entries[3]{};
  IDirect3DTexture9* textures[3] = {};
  ViewTransform view{};
  Mat4 inverse{};
  BillboardBatch batch{};
};

// With 8 buckets 0.99 gives 7.92 and goes to bucket 7, while 0.124 gives 0.992 and stays in bucket
// 0. The last case is the largest float below 1: times 8 it is still under 8, so it is kept.
TEST_F(Billboards, DepthsOutsideTheHalfOpenRangeAreDropped) {
  struct Case {
    float depth;
    int bucket;  // -1: dropped
  } cases[] = {{1.0f, -1}, {-0.0001f, -1}, {0.0f, 0}, {0.99f, 7},
               {0.5f, 4},  {0.124f, 0},    {NAN, -1}, {0.99999994f, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    ClearDepthBuckets(&table);
    BillboardItem item = Item(kBillboardCallback);
    InsertIntoDepthBucket(&table, &item, c.depth);
    EXPECT_EQ(table.itemCount, c.bucket < 0 ? 0 : 1);
    // A dropped item has bucket -1, which matches no index, so every head is then expected to be
    // null.
    for (int b = 0; b < table.bucketCount; ++b)
      EXPECT_EQ(table.buckets[b], b == c.bucket ? &item : nullptr) << b;
  }
}

// Callback items make the draw order visible without comparing quads. Depth 0.99 falls in bucket
// 7, 0.3 in bucket 2 and 0.01 in bucket 0, so F comes first and N last, whatever the order of
// insertion.
TEST_F(Billboards, LastBucketFirstAndABucketHeadFirstThenTheNewest) {
  BillboardItem a = Item(kBillboardCallback, 'A'), b = Item(kBillboardCallback, 'B'),
                c = Item(kBillboardCallback, 'C'), far = Item(kBillboardCallback, 'F'),
                near = Item(kBillboardCallback, 'N');
  InsertIntoDepthBucket(&table, &near, 0.01f);
  InsertIntoDepthBucket(&table, &a, 0.3f);
  InsertIntoDepthBucket(&table, &b, 0.3f);
  InsertIntoDepthBucket(&table, &c, 0.3f);
  InsertIntoDepthBucket(&table, &far, 0.99f);
  EXPECT_EQ(table.itemCount, 5);
  EXPECT_EQ(Draw(), 77u);
  EXPECT_EQ(g_called, (std::vector<std::uintptr_t>{'F', 'A', 'C', 'B', 'N'}));
  EXPECT_EQ(g_lastParent, nullptr);
  // One draw advances the index once; the checks below show that drawing a cleared table leaves it
  // alone.
  EXPECT_EQ(a.ringIndex, 1u);

  // Cleared, nothing draws; the items keep their counters.
  ClearDepthBuckets(&table);
  EXPECT_EQ(table.itemCount, 0);
  g_called.clear();
  Draw();
  EXPECT_TRUE(g_called.empty());
  Draw();
  EXPECT_EQ(a.ringIndex, 1u);
}

// Four steps from 0 show the wrap at 3 and the start of the next round.
TEST_F(Billboards, RingIndexCyclesAndAttachRestartsIt) {
  BillboardItem item = Item(4);
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) {
    AdvanceRingIndex3(&item);
    seen.push_back(item.ringIndex);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1}));
  // Set to null so that a detach call which wrongly wrote the buffer would show up.
  item.vertexBuffer = nullptr;
  EXPECT_EQ(AttachBillboardBuffer(nullptr, &item, 0), 1);
  EXPECT_EQ(item.vertexBuffer, nullptr);
  EXPECT_EQ(item.ringIndex, 1u);
  EXPECT_EQ(AttachBillboardBuffer(nullptr, &item, 1), 1);
  EXPECT_EQ(item.vertexBuffer, GetBillboardBuffer());
  EXPECT_EQ(item.ringIndex, 0u);
}

TEST_F(Billboards, PassStartsFromItsStatesWithTheBillboardShaderAndNoPixelShader) {
  // The set-up makes device calls too, so the log is emptied before the one being checked.
  device->calls.clear();
  EXPECT_EQ(BeginBillboardPass(5), 5u);
  EXPECT_EQ(
      device->Of({DeviceCall::Declaration, DeviceCall::VertexShader}),
      (std::vector<DeviceCall>{{DeviceCall::Declaration, 0, 0, 0, g_DeclWorldColorUv},
                               {DeviceCall::VertexShader, 0, 0, 0, GetBillboardVertexShader()}}));
  // The list is compared in order and in full, so a state added to the pass or moved within it has
  // to be changed here as well.
  EXPECT_EQ(device->Of({DeviceCall::RenderState, DeviceCall::StageState}),
            (std::vector<DeviceCall>{
                Rs(D3DRS_ZWRITEENABLE, FALSE), Rs(D3DRS_ALPHABLENDENABLE, TRUE),
                Rs(D3DRS_ALPHATESTENABLE, TRUE), Rs(D3DRS_ALPHAREF, 1),
                Rs(D3DRS_ALPHAFUNC, D3DCMP_GREATER), Rs(D3DRS_BLENDOP, D3DBLENDOP_ADD),
                Rs(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA), Rs(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA),
                Tss(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE), Tss(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE),
                Tss(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE)}));
  IDirect3DPixelShader9* ps = nullptr;
  device->GetPixelShader(&ps);
  EXPECT_EQ(ps, nullptr);
  // The declaration and the shader are set only when they change.
  device->calls.clear();
  // The same states as before, but the cached setters find the declaration and the shader bound
  // already.
  BeginBillboardPass(5);
  EXPECT_TRUE(device->Of({DeviceCall::Declaration, DeviceCall::VertexShader}).empty());
}

TEST_F(Billboards, BlendModeIsSetWhenItChangesAndOnlyForModesOfTheTable) {
  // Hides the fixture's batch. It lives through all the steps, so each expectation depends on the
  // mode of the step before.
  BillboardBatch batch{};
  batch.blendMode = kBillboardNoBlendMode;
  auto set = [](DWORD op, DWORD source, DWORD destination) {
    return std::vector<DeviceCall>{Rs(D3DRS_BLENDOP, op), Rs(D3DRS_SRCBLEND, source),
                                   Rs(D3DRS_DESTBLEND, destination)};
  };
  const std::vector<DeviceCall> none;
  struct Step {
    std::uint32_t mode;
    std::vector<DeviceCall> calls;
  } steps[] = {
      {0, set(D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA)},  // the first always
      {0, none},
      {1, set(D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_ONE)},
      {2, set(D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ONE)},
      {3, set(D3DBLENDOP_REVSUBTRACT, D3DBLEND_SRCALPHA, D3DBLEND_ONE)},
      {4, set(D3DBLENDOP_REVSUBTRACT, D3DBLEND_ONE, D3DBLEND_ONE)},
      {5, none},  // remembered, sets nothing
      {4, set(D3DBLENDOP_REVSUBTRACT, D3DBLEND_ONE, D3DBLEND_ONE)},
      {6, none},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.mode);
    // Emptied for each step, so the log holds just what this mode has set.
    device->calls.clear();
    BillboardItem item = Item(4);
    item.blendMode = s.mode;
    SetBillboardBlendMode(&item, &batch);
    EXPECT_EQ(device->Of({DeviceCall::RenderState}), s.calls);
    // The mode is remembered even when it lies outside the table and sets no states.
    EXPECT_EQ(batch.blendMode, s.mode);
  }
}

TEST_F(Billboards, QuadIsWrittenIntoTheSharedBufferAndDrawnAsAStrip) {
  BillboardItem item = Item(kBillboardFree);
  // A rotation with a translation would give a different matrix if rows and columns were mixed up.
  item.matrix = Translated(MatrixRotationZ(0.5f), 1, 2, 3);
  item.leftU = 0.25f;
  item.topV = 0.5f;
  item.rightU = 0.75f;
  item.bottomV = 1.0f;
  item.textureGroup = 1;
  item.textureFrame = 0;
  InsertIntoDepthBucket(&table, &item, 0.5f);
  device->calls.clear();
  DrawDepthBuckets(0, &table, &set, &view, 1);  // group base 1: cell (2, 0)

  ExpectMatrixNear(ObjectMatrix(), item.matrix);
  EXPECT_EQ(device->Of({DeviceCall::Texture}), (std::vector<DeviceCall>{Tex(0, textures[2])}));
  // Two triangles from one strip of four vertices, read from the start of the buffer.
  EXPECT_EQ(device->Of({DeviceCall::Stream, DeviceCall::Draw}),
            (std::vector<DeviceCall>{
                {DeviceCall::Stream, 0, 0, kBillboardVertexStride, GetBillboardBuffer()},
                {DeviceCall::Draw, D3DPT_TRIANGLESTRIP, 0, 2}}));
  void* data = nullptr;
  // A size of 0 locks the whole buffer.
  ASSERT_EQ(GetBillboardBuffer()->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
  const auto* v = static_cast<const BillboardVertex*>(data);
  // The item is 20 by 10, so the corners lie at 10 and 5 either side of the centre, with the
  // smaller v at the top.
  const float want[4][4] = {
      {-10, 5, 0.25f, 0.5f}, {10, 5, 0.75f, 0.5f}, {-10, -5, 0.25f, 1}, {10, -5, 0.75f, 1}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v[i].x, want[i][0]);
    EXPECT_EQ(v[i].y, want[i][1]);
    EXPECT_EQ(v[i].z, 0.0f);
    EXPECT_EQ(v[i].colour, 0x80FF4020u);
    EXPECT_EQ(v[i].u, want[i][2]);
    EXPECT_EQ(v[i].v, want[i][3]);
  }
  GetBillboardBuffer()->Unlock();

  // A second quad finds stream 0 set already.
  device->calls.clear();
  // Drawn directly, without a new pass, so the stream set by the first quad is still the cached
  // one.
  DrawBillboardQuad(item.matrix, &item);
  EXPECT_EQ(device->Count(DeviceCall::Stream), 0u);
  EXPECT_EQ(device->Count(DeviceCall::Draw), 1u);
}

TEST_F(Billboards, QuadThatCannotLockItsBufferIsSkipped) {
  RefusingBuffer refusing;
  BillboardItem item = Item(kBillboardFree);
  item.matrix = Translated(MatrixIdentity(), 4, 5, 6);
  item.vertexBuffer = &refusing;
  device->calls.clear();
  DrawBillboardQuad(item.matrix, &item);
  // Exactly one try: a refused lock is not repeated.
  EXPECT_EQ(refusing.locks, 1);
  EXPECT_EQ(device->Count(DeviceCall::Draw), 0u);
  EXPECT_EQ(device->Count(DeviceCall::Stream), 0u);
  ExpectMatrixNear(ObjectMatrix(), item.matrix);  // the matrix went up first
  // An item that was never attached draws nothing either.
  item.vertexBuffer = nullptr;
  DrawBillboardQuad(item.matrix, &item);
  EXPECT_EQ(device->Count(DeviceCall::Draw), 0u);
}

// Draws one item of each placed kind except the free one and reads the matrix back from the
// constants. The batch carries the fixture's inverse view rotation, so no table or pass is needed.
TEST_F(Billboards, EachKindBuildsItsMatrix) {
  const Vec4 p{7, -8, 9, 1};
  BillboardItem facing = Item(kBillboardFacing);
  facing.position = p;
  DrawBillboardItem(&facing, &batch);
  ExpectMatrixNear(ObjectMatrix(), Translated(inverse, 7, -8, 9));

  BillboardItem rotated = Item(kBillboardRotatedFacing);
  rotated.position = p;
  rotated.angle = 0.7f;
  DrawBillboardItem(&rotated, &batch);
  // The roll stands on the left of the product and so applies before the camera's rotation.
  ExpectMatrixNear(ObjectMatrix(),
                   Translated(MatrixMultiply(MatrixRotationZ(0.7f), inverse), 7, -8, 9));

  // Axial: the quad keeps its axis (row 1) and turns about it to face the camera, which looks
  // along +x here.
  BillboardItem axial = Item(kBillboardAxial);
  axial.matrix = Translated(MatrixIdentity(), 1, 2, 3);
  axial.matrix.m[1][3] = 0.5f;  // the axis keeps its w
  DrawBillboardItem(&axial, &batch);
  // The expected matrix is built row by row: the side, the untouched axis, their cross product,
  // and the item's own translation.
  Mat4 want = MatrixIdentity();
  const Vec4 side = Vec3Normalize(
      Vec3Cross({0, 1, 0, 0}, {inverse.m[2][0], inverse.m[2][1], inverse.m[2][2], 0}));
  want.m[0][0] = side.x, want.m[0][1] = side.y, want.m[0][2] = side.z, want.m[0][3] = 0;
  want.m[1][3] = 0.5f;
  const Vec4 third = Vec3Cross(side, {0, 1, 0, 0});
  want.m[2][0] = third.x, want.m[2][1] = third.y, want.m[2][2] = third.z, want.m[2][3] = 0;
  want = Translated(want, 1, 2, 3);
  ExpectMatrixNear(ObjectMatrix(), want);
  // The axis is y and the camera looks along x, so the side can only lie along z. The sign is left
  // open.
  EXPECT_NEAR(std::fabs(side.z), 1.0f, 1e-6f);

  // Seen along its axis it has no side to turn to: its own matrix is drawn.
  BillboardItem endOn = Item(kBillboardAxial);
  // A quarter turn computed in floats is not exact, so the cross product is tiny rather than zero;
  // this relies on the 1e-6 threshold.
  endOn.matrix = Translated(MatrixRotationZ(kPi / 2), 4, 5, 6);  // axis along -x
  DrawBillboardItem(&endOn, &batch);
  ExpectMatrixNear(ObjectMatrix(), endOn.matrix);
}

TEST_F(Billboards, GroupsComposeTheirChildrenWithTheirMatrices) {
  const Mat4 g = Translated(MatrixRotationY(0.3f), 100, 0, 0);
  const Mat4 h = Translated(MatrixScaling(2, 2, 2), 0, 50, 0);

  BillboardItem free = Item(kBillboardFree);
  free.matrix = Translated(MatrixRotationX(0.2f), 1, 2, 3);
  BillboardItem group = Item(kBillboardGroup);
  group.group = {&free, &g};
  DrawBillboardItem(&group, &batch);
  // A wider tolerance, because coordinates near 100 carry larger float errors.
  ExpectMatrixNear(ObjectMatrix(), MatrixMultiply(free.matrix, g), 1e-4f);
  EXPECT_EQ(free.ringIndex, 1u);
  // A group passes the draw on to its child and does not advance its own index.
  EXPECT_EQ(group.ringIndex, 0u);

  // A group inside a group: the facing grandchild's position through h, then g.
  BillboardItem facing = Item(kBillboardFacing);
  facing.position = {1, 1, 1, 1};
  BillboardItem inner = Item(kBillboardGroup);
  inner.group = {&facing, &h};
  group.group = {&inner, &g};
  DrawBillboardItem(&group, &batch);
  // The scaling and shift in h take (1,1,1) to (2,52,2); g then rotates that and moves it by 100
  // along x.
  const Vec4 placed = Vec4Transform(facing.position, MatrixMultiply(h, g));
  // Rows 0 to 2 stay those of the inverse view rotation, so the doubling in h moves the grandchild
  // but does not enlarge it.
  Mat4 want = inverse;
  want.m[3][0] = placed.x, want.m[3][1] = placed.y, want.m[3][2] = placed.z,
  want.m[3][3] = placed.w;
  ExpectMatrixNear(ObjectMatrix(), want, 1e-3f);

  // A callback child is handed the parent's matrix.
  BillboardItem call = Item(kBillboardCallback, 'K');
  group.group = {&call, &g};
  DrawBillboardItem(&group, &batch);
  ASSERT_EQ(g_called, (std::vector<std::uintptr_t>{'K'}));
  ASSERT_NE(g_lastParent, nullptr);
  // The pointer leads to g itself, which is still alive here.
  ExpectMatrixNear(*g_lastParent, g);
}

TEST_F(Billboards, KindsFourAndFiveDrawNothingButSetTheirBlendMode) {
  for (std::uint32_t kind : {4u, 5u}) {
    SCOPED_TRACE(kind);
    // Reset for the second kind too; otherwise mode 2 would be left over from the first and the
    // check would prove nothing.
    batch.blendMode = kBillboardNoBlendMode;
    BillboardItem item = Item(kind);
    item.blendMode = 2;
    device->calls.clear();
    DrawBillboardItem(&item, &batch);
    EXPECT_EQ(device->Count(DeviceCall::Draw), 0u);
    EXPECT_EQ(device->Count(DeviceCall::Texture), 0u);
    EXPECT_EQ(batch.blendMode, 2u);
    EXPECT_EQ(item.ringIndex, 1u);
  }
}

TEST_F(Billboards, BucketsComeFromThePoolAndGoBackToIt) {
  // Taken after the fixture's own table, so the difference below comes from the second one alone.
  const std::uint64_t before = CountPoolFreeBytes(&arena.pool);
  DepthBucketTable second{};
  // A leftover value, to show that creation zeroes the table.
  second.itemCount = 9;
  ASSERT_EQ(CreateDepthBuckets(&arena.pool, &second, 64), 1);
  EXPECT_EQ(second.bucketCount, 64);
  EXPECT_EQ(second.itemCount, 0);
  for (int b = 0; b < 64; ++b) EXPECT_EQ(second.buckets[b], nullptr);
  EXPECT_LT(CountPoolFreeBytes(&arena.pool), before);
  ReleaseDepthBuckets(&arena.pool, &second);
  // The whole block returns to the pool, not just part of it.
  EXPECT_EQ(CountPoolFreeBytes(&arena.pool), before);
  EXPECT_EQ(second.buckets, nullptr);
  // Gone although the fixture's table still has its buckets: the buffer belongs to no single
  // table. TearDown releases once more, which does no harm.
  EXPECT_FALSE(HasBillboardBuffer());
  EXPECT_EQ(GetBillboardVertexShader(), nullptr);

  // A pool without room: no buckets, the buffer stays for the release.
  HeapArena tiny;
  ASSERT_EQ(tiny.Create(256, 0), 1);
  DepthBucketTable none{};
  // 4096 pointers cannot fit in 256 bytes. The buffer is made before the pool is asked, which is
  // why it exists after the failure.
  EXPECT_EQ(CreateDepthBuckets(&tiny.pool, &none, 4096), 0);
  EXPECT_EQ(none.buckets, nullptr);
  EXPECT_EQ(none.bucketCount, 0);
  EXPECT_TRUE(HasBillboardBuffer());
  BillboardItem dropped = Item(kBillboardFacing);
  // With no buckets 0.5 gives index 0, which is not below the count of 0, so the item is dropped
  // before the null array is read.
  InsertIntoDepthBucket(&none, &dropped, 0.5f);
  EXPECT_EQ(none.itemCount, 0);
  ReleaseDepthBuckets(&tiny.pool, &none);
  EXPECT_FALSE(HasBillboardBuffer());
}

TEST_F(Billboards, BufferIsADynamicWriteOnlyDefaultPoolBufferMadeOnce) {
  IDirect3DVertexBuffer9* buffer = GetBillboardBuffer();
  ASSERT_NE(buffer, nullptr);
  // The cast reaches the platform's own buffer class, which reports the arguments it was created
  // with.
  auto* vb = static_cast<platform::d3d9::VertexBuffer*>(buffer);
  EXPECT_EQ(vb->Bytes().size(), kBillboardBufferBytes);
  EXPECT_EQ(vb->Usage(), static_cast<DWORD>(D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC));
  EXPECT_EQ(vb->Fvf(), static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1));
  EXPECT_EQ(vb->Pool(), D3DPOOL_DEFAULT);
  EXPECT_TRUE(CreateBillboardBuffer());
  // The same pointer means the second call kept the buffer, so items attached earlier remain
  // valid.
  EXPECT_EQ(GetBillboardBuffer(), buffer);
  ReleaseBillboardBuffer();
  EXPECT_FALSE(HasBillboardBuffer());
  ReleaseBillboardBuffer();  // twice is harmless
}

}  // namespace
