// Test writers of small cloth ("NUNO") and rope ("HIMO") blobs: every table after the header at
// a 16-byte boundary, unit offsets filled in. GridCloth describes a w x h sheet in the xy plane
// (particle r * w + c at (10c, -10r, 0)), its first rows pinned, one strip per pair of rows.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/math3d.h"
#include "render/model_test_files.h"

namespace soft_body_test_blobs {

using model_test_files::Align;
using model_test_files::Bytes;
using model_test_files::Get;
using model_test_files::Put;

struct Params {
  float gravity = 1.0f, dragAcross = 0.1f, dragAll = 0.05f;
  float k1 = 1.0f, k2 = 1.0f, k3 = 0.0f;
  float stretch = 1.1f, contact = 0.5f, rate = 60.0f;
  std::uint16_t substeps = 4;
  std::uint8_t collisionMode = 0, hingeFlag = 0;
  float preRollTime = 0.5f, preRollStep = 0.01f;

  Bytes Write() const {
    Bytes b(48, 0);
    const float f[9] = {gravity, dragAcross, dragAll, k1, k2, k3, stretch, contact, rate};
    for (int i = 0; i < 9; ++i) Put(b, 4 * i, f[i]);
    Put(b, 36, substeps);
    b[38] = collisionMode;
    b[39] = hingeFlag;
    Put(b, 40, preRollTime);
    Put(b, 44, preRollStep);
    return b;
  }
};

struct Strip {
  std::vector<std::uint32_t> indexes;
  std::vector<std::uint32_t> colours;  // as many as indexes (missing: white)
  std::uint8_t cullBits = 0;           // byte 8 of the entry
  std::uint16_t group = 0;
  int pass = 0;
};

struct Collider {
  std::uint32_t bone = 0;
  std::uint32_t kind = 0;
  std::int32_t key = -1;
  float scale[3] = {1.0f, 1.0f, 1.0f};
  Mat4 placement = MatrixIdentity();
};

struct Skin {
  Mat4 bind = MatrixIdentity();
  std::uint32_t bone = 0;
  std::vector<std::pair<std::uint32_t, float>> influences;
};

struct Cloth {
  char version[4] = {'0', '2', '1', '0'};
  char definitionVersion[4] = {'0', '1', '2', '0'};
  std::uint32_t frameBone = 0;
  std::uint32_t pinned = 0;  // P
  std::vector<Vec4> positions;  // rest positions of the N particles
  std::vector<Vec4> pinnedNormals;  // P + Q
  std::vector<Vec4> surfacePinned;  // rest positions of the Q pinned surface points
  std::vector<std::array<std::int32_t, 4>> links;
  std::vector<std::uint32_t> firstChains, secondChains;  // start particles
  std::uint32_t surface = 0;  // S
  std::uint16_t weightLayout = 0;
  std::vector<Bytes> weights;  // S - Q records
  std::vector<Skin> skins;
  std::vector<Strip> strips;
  std::vector<Collider> colliders;
  Params params;
};

inline float Distance(const Vec4& a, const Vec4& b) {
  const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return std::sqrt(x * x + y * y + z * z);
}

// Appends a table at a 16-byte boundary and stores its unit offset at `field`.
inline void Table(Bytes& b, std::size_t field, const Bytes& table) {
  Align(b, 16);
  Put(b, field, static_cast<std::uint32_t>(b.size() / 16));
  b.insert(b.end(), table.begin(), table.end());
}

inline Bytes StripBlock(const Strip& s) {
  const std::uint32_t v = static_cast<std::uint32_t>(s.indexes.size());
  Bytes b(std::max<std::size_t>(((v * 3 + 10) >> 2) * 16 + 4 * v, 28 + 12 * v), 0);
  Put(b, 4, v);
  for (std::uint32_t i = 0; i < v; ++i) {
    Put(b, 24 + 8 * i, static_cast<float>(i) * 0.25f);
    Put(b, 28 + 8 * i, 1.0f - static_cast<float>(i) * 0.25f);
    Put(b, 28 + 8 * v + 4 * i, i < s.colours.size() ? s.colours[i] : 0xFFFFFFFFu);
    Put(b, ((v * 3 + 10) >> 2) * 16 + 4 * i, s.indexes[i]);
  }
  return b;
}

inline void PacketsAndBlocks(Bytes& b, std::size_t packetField, const std::vector<Strip>& strips) {
  // Entries of pass A first, then pass B; blocks after them.
  std::vector<const Strip*> ordered;
  for (int pass = 0; pass < 2; ++pass)
    for (const Strip& s : strips)
      if (s.pass == pass) ordered.push_back(&s);
  Bytes entries(16 * ordered.size(), 0);
  Table(b, packetField, entries);
  const std::size_t at = b.size() - entries.size();
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    Align(b, 16);
    Put(b, at + 16 * i, static_cast<std::uint32_t>(b.size() / 16));
    b[at + 16 * i + 8] = ordered[i]->cullBits;
    Put(b, at + 16 * i + 14, ordered[i]->group);
    const Bytes block = StripBlock(*ordered[i]);
    b.insert(b.end(), block.begin(), block.end());
  }
}

inline Bytes Colliders(const std::vector<Collider>& colliders) {
  Bytes t(96 * colliders.size(), 0);
  for (std::size_t i = 0; i < colliders.size(); ++i) {
    const Collider& c = colliders[i];
    Put(t, 96 * i, c.bone);
    Put(t, 96 * i + 4, c.kind);
    Put(t, 96 * i + 8, c.key);
    for (int k = 0; k < 3; ++k) Put(t, 96 * i + 16 + 4 * k, c.scale[k]);
    Put(t, 96 * i + 32, c.placement);
  }
  return t;
}

inline Bytes SkinTable(const std::vector<Skin>& skins) {
  Bytes t;
  for (const Skin& s : skins) {
    const std::size_t n = s.influences.size();
    Bytes r(((n + 2) / 2 + 4) * 16, 0);
    Put(r, 0, s.bind);
    Put(r, 64, s.bone);
    Put(r, 68, static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
      Put(r, 72 + 8 * i, s.influences[i].first);
      Put(r, 76 + 8 * i, s.influences[i].second);
    }
    t.insert(t.end(), r.begin(), r.end());
  }
  return t;
}

inline Bytes WriteCloth(const Cloth& c) {
  const std::uint32_t n = static_cast<std::uint32_t>(c.positions.size());
  const std::uint32_t q = static_cast<std::uint32_t>(c.surfacePinned.size());
  Bytes b(160, 0);
  std::memcpy(b.data(), "NUNO", 4);
  std::memcpy(b.data() + 4, c.version, 4);
  Put(b, 8, c.frameBone);
  Put(b, 12, static_cast<std::uint32_t>(c.skins.size()));
  Put(b, 16, n);
  Put(b, 20, c.pinned);
  Put(b, 24, static_cast<std::uint32_t>(c.firstChains.size()));
  Put(b, 28, static_cast<std::uint32_t>(c.secondChains.size()));
  Put(b, 32, c.surface);
  Put(b, 36, q);
  Put(b, 40, c.weightLayout);
  std::uint16_t a = 0, bb = 0;
  for (const Strip& s : c.strips) ++(s.pass == 0 ? a : bb);
  Put(b, 44, a);
  Put(b, 46, bb);
  Put(b, 48, static_cast<std::uint32_t>(c.colliders.size()));
  std::memcpy(b.data() + 96 + 8, c.definitionVersion, 4);
  const Bytes params = c.params.Write();
  std::memcpy(b.data() + 112, params.data(), 48);

  Table(b, 60, SkinTable(c.skins));
  Bytes pinnedRest(32 * (c.pinned + q), 0);
  for (std::uint32_t j = 0; j < c.pinned + q; ++j) {
    Put(pinnedRest, 32 * j, j < c.pinned ? c.positions[j] : c.surfacePinned[j - c.pinned]);
    Put(pinnedRest, 32 * j + 16, j < c.pinnedNormals.size() ? c.pinnedNormals[j] : Vec4{0, 0, -1, 0});
  }
  Table(b, 64, pinnedRest);
  Bytes freeRest(16 * (n - c.pinned), 0);
  for (std::uint32_t i = c.pinned; i < n; ++i) Put(freeRest, 16 * (i - c.pinned), c.positions[i]);
  Table(b, 68, freeRest);
  Bytes links(24 * n, 0);
  for (std::uint32_t i = 0; i < n; ++i) {
    for (int k = 0; k < 4; ++k) Put(links, 24 * i + 4 * k, c.links[i][k]);
    const std::int32_t l1 = c.links[i][1], l3 = c.links[i][3];
    // Broken fixtures may link past the particles: no rest length then.
    const auto known = [n](std::int32_t l) { return l >= 0 && static_cast<std::uint32_t>(l) < n; };
    Put(links, 24 * i + 16, known(l1) ? Distance(c.positions[i], c.positions[l1]) : 0.0f);
    Put(links, 24 * i + 20, known(l3) ? Distance(c.positions[i], c.positions[l3]) : 0.0f);
  }
  Table(b, 72, links);
  Bytes starts;
  for (std::uint32_t s : c.firstChains) starts.resize(starts.size() + 4), Put(starts, starts.size() - 4, s);
  for (std::uint32_t s : c.secondChains) starts.resize(starts.size() + 4), Put(starts, starts.size() - 4, s);
  Table(b, 76, starts);
  Bytes weights;
  for (const Bytes& w : c.weights) weights.insert(weights.end(), w.begin(), w.end());
  Table(b, 80, weights);
  PacketsAndBlocks(b, 84, c.strips);
  Table(b, 88, Colliders(c.colliders));
  Align(b, 16);
  return b;
}

// A w x h sheet: links 0/1 left and right, 2/3 up and down; the first `pinnedRows` rows
// pinned with normals (0, 0, -1); chains down each column and along each row; one strip per
// pair of rows in pass A.
inline Cloth GridCloth(int w, int h, int pinnedRows) {
  Cloth c;
  c.pinned = static_cast<std::uint32_t>(w * pinnedRows);
  for (int r = 0; r < h; ++r)
    for (int col = 0; col < w; ++col) {
      c.positions.push_back({10.0f * col, -10.0f * r, 0.0f, 1.0f});
      c.links.push_back({col > 0 ? r * w + col - 1 : -1, col + 1 < w ? r * w + col + 1 : -1,
                         r > 0 ? (r - 1) * w + col : -1, r + 1 < h ? (r + 1) * w + col : -1});
    }
  c.pinnedNormals.assign(c.pinned, Vec4{0.0f, 0.0f, -1.0f, 0.0f});
  for (int col = 0; col < w; ++col) c.firstChains.push_back(static_cast<std::uint32_t>(col));
  for (int r = 0; r < h; ++r) c.secondChains.push_back(static_cast<std::uint32_t>(r * w));
  for (int r = 0; r + 1 < h; ++r) {
    Strip s;
    for (int col = 0; col < w; ++col) {
      s.indexes.push_back(static_cast<std::uint32_t>(r * w + col));
      s.indexes.push_back(static_cast<std::uint32_t>((r + 1) * w + col));
    }
    c.strips.push_back(s);
  }
  return c;
}

// A rope's parameter block (substeps as a byte, "0110" on).
struct RopeParams {
  float gravity = 1.0f, drag = 0.1f, rootK = 0.05f;
  float twist = 1.0f, bend1 = 1.0f, bend2 = 0.0f;
  float stretch = 1.1f, contact = 0.5f, rate = 60.0f;
  std::uint8_t substeps = 2, restShape = 0, collisionMode = 0, rootBits = 0;
  float preRollTime = 0.5f, preRollStep = 0.01f;

  Bytes Write() const {
    Bytes b(48, 0);
    const float f[9] = {gravity, drag, rootK, twist, bend1, bend2, stretch, contact, rate};
    for (int i = 0; i < 9; ++i) Put(b, 4 * i, f[i]);
    b[36] = substeps;
    b[37] = restShape;
    b[38] = collisionMode;
    b[39] = rootBits;
    Put(b, 40, preRollTime);
    Put(b, 44, preRollStep);
    return b;
  }
};

// One strand of `segments` segments of `length`. Stacked (the default), segment i starts at
// (0, -length i, 0) with the identity orientation; along x, it starts at (length i, 0, 0), so
// each segment ends where the next begins. With `vertices`, vertex i rests beside segment i's
// start and follows it (two influences of 0.5). `turn` then turns the whole strand about the
// frame's origin.
struct Rope {
  int segments = 2;
  float length = 10.0f, radius = 1.0f;
  bool alongX = false;
  Mat4 turn = MatrixIdentity();
  bool vertices = false;
  char version[4] = {'0', '2', '1', '0'};
  RopeParams params;
  std::vector<Collider> colliders;
  bool anchored = false;
  std::uint16_t endBone = 0;
};

inline Bytes WriteRope(const Rope& spec) {
  const int segments = spec.segments;
  const float l = spec.length;
  Bytes b(128, 0);
  std::memcpy(b.data(), "HIMO", 4);
  std::memcpy(b.data() + 4, spec.version, 4);
  Put(b, 16, std::uint32_t{1});
  Put(b, 20, static_cast<std::uint32_t>(spec.vertices ? segments : 0));
  Put(b, 24, static_cast<std::uint32_t>(segments));
  Put(b, 36, static_cast<std::uint32_t>(spec.colliders.size()));
  std::memcpy(b.data() + 64 + 8, "0120", 4);
  const Bytes params = spec.params.Write();
  std::memcpy(b.data() + 80, params.data(), 48);
  Bytes strand(16, 0);
  Put(strand, 4, static_cast<std::uint32_t>(segments));
  Put(strand, 8, std::uint32_t{spec.anchored ? 1u : 0u});
  Put(strand, 14, spec.endBone);
  Table(b, 40, strand);
  auto start = [&](int i) {
    return spec.alongX ? Vec4{l * i, 0.0f, 0.0f, 1.0f} : Vec4{0.0f, -l * i, 0.0f, 1.0f};
  };
  Bytes rest;
  if (spec.vertices)
    for (int i = 0; i < segments; ++i) {
      Bytes v(32, 0);
      const Vec4 p = start(i);
      Put(v, 0, Vec4Transform(Vec4{p.x + 5.0f, p.y, p.z, 1.0f}, spec.turn));
      Put(v, 16, Vec4Transform(Vec4{0.0f, 0.0f, -1.0f, 0.0f}, spec.turn));
      rest.insert(rest.end(), v.begin(), v.end());
    }
  Table(b, 44, rest);
  Bytes records;
  const std::uint32_t n = spec.vertices ? 2 : 0;
  for (int i = 0; i < segments; ++i) {
    Bytes r(((n + 2) / 2 + 9) * 16, 0);
    const Vec4 p = start(i);
    Mat4 pose = MatrixIdentity();
    pose.m[3][0] = p.x;
    pose.m[3][1] = p.y;
    pose = MatrixMultiply(pose, spec.turn);
    Mat4 bind = MatrixIdentity();
    InvertAffineMatrix(&bind, pose);
    Put(r, 0, pose);
    Put(r, 64, bind);
    Put(r, 128, l);
    Put(r, 132, spec.radius);
    Put(r, 136, spec.radius);
    Put(r, 152, n);
    for (std::uint32_t k = 0; k < n; ++k) {
      Put(r, 156 + 8 * k, static_cast<std::uint32_t>(i));
      Put(r, 160 + 8 * k, 0.5f);
    }
    records.insert(records.end(), r.begin(), r.end());
  }
  Table(b, 48, records);
  Table(b, 52, Bytes{});
  Table(b, 56, Bytes{});
  Table(b, 60, Colliders(spec.colliders));
  Align(b, 16);
  return b;
}

inline Bytes WriteRope(int segments, const char* version = "0210", bool vertices = false) {
  Rope spec;
  spec.segments = segments;
  spec.vertices = vertices;
  std::memcpy(spec.version, version, 4);
  return WriteRope(spec);
}

}  // namespace soft_body_test_blobs
