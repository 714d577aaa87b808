// Builds event files (E##.BIN: two parts of nine sections) and event motion files (DM##.MOT)
// for the tests and the fuzz seeds, and a media folder that serves them by file index.
#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "battle/flow/events/event_motion_sets.h"
#include "battle/stage/stage_event_file.h"
#include "core/media_files.h"
#include "platform/testing/temp_folder.h"

namespace event_testing {

using Bytes = std::vector<std::uint8_t>;

// Overwrites two bytes, low byte first. The buffer must already reach past at + 1, since nothing
// here grows it.
inline void PutU16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  // Low byte first whatever the host's order: 0x01020304 is stored as 04 03 02 01.
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}
inline void AddU32(Bytes& b, std::uint32_t v) {
  // The buffer grows first because PutU32 only overwrites; the value then lands in the last four
  // bytes.
  b.resize(b.size() + 4);
  PutU32(b, b.size() - 4, v);
}
inline void AddF32(Bytes& b, float f) {
  std::uint32_t v;
  // Copies the bit pattern rather than converting the number, so 1.0f is stored as 00 00 80 3F.
  std::memcpy(&v, &f, 4);
  AddU32(b, v);
}

// One 32-byte command: the opcode, then u16 operands at +2, +4, ...
inline Bytes Command(std::uint16_t op, std::vector<std::uint16_t> operands = {}) {
  Bytes c(kEventCommandBytes, 0);
  PutU16(c, 0, op);
  // Fifteen operands fill bytes 2 to 31 of the command; further ones are ignored, which keeps the
  // writes inside the 32 bytes.
  for (std::size_t i = 0; i < operands.size() && i < 15; ++i) PutU16(c, 2 + 2 * i, operands[i]);
  return c;
}
inline Bytes End() { return Command(kEventListEnd); }
inline Bytes List(const std::vector<Bytes>& commands) {
  // Joins the commands as they are and adds no terminator, so a list that should end needs End()
  // as its last element.
  Bytes b;
  for (const Bytes& c : commands) b.insert(b.end(), c.begin(), c.end());
  return b;
}

// Key tracks.
struct Channel {
  std::uint8_t id;
  std::uint8_t perKey;
  std::vector<float> floats;  // keys x perKey
};
// Writes three words (0, the channel count, the length), then for each channel four bytes and its
// floats. Nothing pads between channels, as both pieces are multiples of 4.
inline Bytes Track(std::uint32_t length, const std::vector<Channel>& channels) {
  Bytes b;
  AddU32(b, 0);
  AddU32(b, static_cast<std::uint32_t>(channels.size()));
  AddU32(b, length);
  for (const Channel& c : channels) {
    b.push_back(0);
    b.push_back(c.id);
    b.push_back(c.perKey);
    // Six floats at 3 per key make 2 keys. A perKey of 0 writes a count of 0 and avoids the
    // division. The count is a single byte, so a channel can state at most 255 keys.
    b.push_back(static_cast<std::uint8_t>(c.perKey ? c.floats.size() / c.perKey : 0));
    for (float f : c.floats) AddF32(b, f);
  }
  return b;
}
inline Channel Constant(std::uint8_t id, float v) { return {id, 1, {v}}; }

// A talk-face record: three streams of (motion, duration) pairs, 255 appended to each.
inline Bytes FaceRecord(const std::vector<std::vector<std::uint8_t>>& streams) {
  Bytes b(6, 0);
  for (int ch = 0; ch < 3; ++ch) {
    // The offset is taken before the stream is appended, so it marks the stream's first byte. With
    // no streams given, the three offsets are 6, 8 and 10, each leading straight to a terminator
    // pair.
    PutU16(b, 2 * ch, static_cast<std::uint16_t>(b.size()));
    if (ch < static_cast<int>(streams.size())) b.insert(b.end(), streams[ch].begin(), streams[ch].end());
    b.push_back(255);
    b.push_back(0);
  }
  return b;
}

struct Part {
  std::vector<Bytes> lists;
  std::vector<Bytes> cameraTracks;
  std::vector<Bytes> lightTracks;
  std::vector<EventRegion> regions;
  std::vector<std::string> texts;
  std::vector<Bytes> faces;
  // Voice-set blocks: texts and faces of each set.
  std::vector<std::pair<std::vector<std::string>, std::vector<Bytes>>> voiceSets;
  std::vector<std::pair<std::uint16_t, std::string>> captions;
  // Motion data block: each entry's bytes (an entry whose second u32 is 0 is empty).
  std::vector<Bytes> motionEntries;
  std::vector<std::uint32_t> motionRecords;  // entry number of each 16-byte record
};

// A run of u32 offsets relative to the run's start, then the blocks.
inline Bytes OffsetRun(const std::vector<Bytes>& blocks) {
  // The offset table is reserved first so that each offset counts it: blocks of 5 and 3 bytes
  // start at 8 and 13. Neither the number of blocks nor any padding is written.
  Bytes b(4 * blocks.size(), 0);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    PutU32(b, 4 * i, static_cast<std::uint32_t>(b.size()));
    b.insert(b.end(), blocks[i].begin(), blocks[i].end());
  }
  return b;
}
inline Bytes CountedTable(const std::vector<Bytes>& blocks) {
  Bytes b;
  AddU32(b, static_cast<std::uint32_t>(blocks.size()));
  // Room for all the offsets is made before a block is placed. Unlike OffsetRun, each block starts
  // on a multiple of 4: two blocks of 5 and 3 bytes start at 12 and 20.
  b.resize(4 + 4 * blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    while (b.size() % 4) b.push_back(0);
    PutU32(b, 4 + 4 * i, static_cast<std::uint32_t>(b.size()));
    b.insert(b.end(), blocks[i].begin(), blocks[i].end());
  }
  return b;
}
inline Bytes MessageBlock(const std::vector<std::string>& texts, const std::vector<Bytes>& faces) {
  std::vector<Bytes> t;
  for (const std::string& s : texts) {
    Bytes x(s.begin(), s.end());
    x.push_back(0);
    t.push_back(x);
  }
  // Each run's offsets count from that run's own start, and the two words at the head of the block
  // say where the runs begin. One text "A" makes a run of 6 bytes, so the faces start at 14.
  Bytes texts_ = OffsetRun(t), faces_ = OffsetRun(faces);
  Bytes b(8, 0);
  PutU32(b, 0, 8);
  b.insert(b.end(), texts_.begin(), texts_.end());
  PutU32(b, 4, static_cast<std::uint32_t>(b.size()));
  b.insert(b.end(), faces_.begin(), faces_.end());
  return b;
}
inline Bytes MotionBlock(const std::vector<Bytes>& entries) {
  Bytes b;
  AddU32(b, static_cast<std::uint32_t>(entries.size()));
  // Sizes are stored, not offsets, so an entry's place is the sum of the sizes before it, counted
  // from the end of the padded header.
  for (const Bytes& e : entries) AddU32(b, static_cast<std::uint32_t>(e.size()));
  // Rounds the count word and the size words up to 16 bytes: 3 entries need 16 bytes and get 16, 4
  // entries need 20 and get 32.
  b.resize((entries.size() + 4) / 4 * 16, 0);
  for (const Bytes& e : entries) b.insert(b.end(), e.begin(), e.end());
  return b;
}
// A motion entry of `bytes` (a multiple of 4, at least 8) whose second word is `second`.
inline Bytes MotionEntry(std::uint32_t bytes, std::uint32_t second) {
  Bytes e(bytes, 0);
  PutU32(e, 4, second);
  return e;
}

// Builds the nine sections apart, then lays them out behind the header. The offsets count from the
// part's start, so EventFile can put the finished part anywhere.
inline Bytes PartBytes(const Part& p) {
  std::vector<Bytes> sections(kEventSectionCount);
  sections[0] = CountedTable(p.lists);
  sections[1] = CountedTable(p.cameraTracks);
  sections[2] = CountedTable(p.lightTracks);
  AddU32(sections[3], static_cast<std::uint32_t>(p.regions.size()));
  for (const EventRegion& r : p.regions) {
    const std::size_t at = sections[3].size();
    sections[3].resize(at + 32);
    // Copies the region's memory as it stands, so the struct's own layout and the host's byte
    // order become the file format.
    std::memcpy(sections[3].data() + at, &r, 32);
  }
  sections[4] = MessageBlock(p.texts, p.faces);
  std::vector<Bytes> sets;
  for (const auto& [texts, faces] : p.voiceSets) sets.push_back(MessageBlock(texts, faces));
  sections[5] = OffsetRun(sets);
  AddU32(sections[6], static_cast<std::uint32_t>(p.captions.size()));
  for (const auto& [key, text] : p.captions) {
    // A caption is its key, low byte first, then the text and two zero bytes; the captions follow
    // one another without offsets.
    sections[6].push_back(static_cast<std::uint8_t>(key));
    sections[6].push_back(static_cast<std::uint8_t>(key >> 8));
    sections[6].insert(sections[6].end(), text.begin(), text.end());
    sections[6].push_back(0);
    sections[6].push_back(0);
  }
  sections[7] = MotionBlock(p.motionEntries);
  for (std::uint32_t e : p.motionRecords) {
    const std::size_t at = sections[8].size();
    sections[8].resize(at + 16, 0);
    // The rest of the 16-byte record stays zero; only the entry number is filled in.
    PutU32(sections[8], at + 4, e);
  }
  Bytes b(kEventPartHeaderBytes, 0);
  for (int k = 0; k < kEventSectionCount; ++k) {
    while (b.size() % 16) b.push_back(0);
    // Section k has its offset at 4 + 8k and its size at 8 + 8k, so section 8 uses bytes 68 to 75.
    // The offset is read after the padding, the size leaves the padding out.
    PutU32(b, 4 + 8 * k, static_cast<std::uint32_t>(b.size()));
    PutU32(b, 8 + 8 * k, static_cast<std::uint32_t>(sections[k].size()));
    b.insert(b.end(), sections[k].begin(), sections[k].end());
  }
  return b;
}

inline Bytes EventFile(const Part& a, const Part& b) {
  Bytes f(16, 0);
  const Bytes pa = PartBytes(a), pb = PartBytes(b);
  // Part A starts right behind the 16-byte header. If A is 100 bytes long it ends at 116, and part
  // B starts at 128.
  PutU32(f, 0, static_cast<std::uint32_t>(f.size()));
  f.insert(f.end(), pa.begin(), pa.end());
  while (f.size() % 16) f.push_back(0);
  PutU32(f, 4, static_cast<std::uint32_t>(f.size()));
  f.insert(f.end(), pb.begin(), pb.end());
  return f;
}

// DM##.MOT: count, offsets from the file start, then the four motion blocks (a u32 header and
// `bytes` of data each; the data's first byte tells them apart).
inline Bytes MotionFile(int blocks = 4, std::uint32_t bytes = 12) {
  Bytes f;
  AddU32(f, static_cast<std::uint32_t>(blocks));
  f.resize(4 + 4 * blocks, 0);
  for (int e = 0; e < blocks; ++e) {
    // With the defaults the head takes 20 bytes and each block 16, so the offsets are 20, 36, 52
    // and 68 and the file is 84 bytes long.
    PutU32(f, 4 + 4 * e, static_cast<std::uint32_t>(f.size()));
    AddU32(f, 0);
    Bytes data(bytes, static_cast<std::uint8_t>(0xA0 + e));
    f.insert(f.end(), data.begin(), data.end());
  }
  return f;
}

// The media root points at a folder that serves files by index until the object goes.
class EventMedia {
 public:
  EventMedia() : previousRoot_(GetMediaRoot()) {
    // Every index first gets a placeholder path; the loops below then replace those of the event
    // files and of the 47 motion files, 2169 to 2215.
    std::vector<std::string> table(kEventMotionFileFirstId + 48, "data/none.bin");
    for (int s = 0; s < kStagesWithEvents; ++s)
      table[kStageEventFileFirstId + s] = "data/event/Japanese/E" + TwoDigits(s) + ".BIN";
    for (int s = 0; s < 47; ++s)
      table[kEventMotionFileFirstId + s] = "data/event/DM" + TwoDigits(s) + ".MOT";
    // This also creates data/event, the folder the motion files are written to.
    std::filesystem::create_directories(folder_.path() + "/media/data/event/Japanese");
    SetMediaRoot(folder_.path());
    SetMediaFileTable(table);
    InitMediaFileSizes();
  }
  ~EventMedia() {
    // The table is emptied and the old root restored while folder_ still exists, since members are
    // destroyed after this body.
    SetMediaFileTable({});
    SetMediaRoot(previousRoot_);
  }
  void WriteEventFile(int stage, const Bytes& bytes) {
    Write("/media/data/event/Japanese/E" + TwoDigits(stage) + ".BIN", bytes);
  }
  void WriteMotionFile(int set, const Bytes& bytes) {
    Write("/media/data/event/DM" + TwoDigits(set) + ".MOT", bytes);
  }

 private:
  // Gives one character per digit, so n must lie in 0 to 99.
  static std::string TwoDigits(int n) { return std::string{char('0' + n / 10), char('0' + n % 10)}; }
  void Write(const std::string& name, const Bytes& bytes) {
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // InitMediaFileSizes runs again.
    std::ofstream(folder_.path() + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    InitMediaFileSizes();
  }
  platform::testing::TempFolder folder_;
  std::string previousRoot_;
};

}  // namespace event_testing
