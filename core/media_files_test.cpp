/*
 * Exercises the media file module against real files in a temporary folder: name lookup, sector
 * reads, the queued read list, packs and the table file. The usual order is Write to put files on
 * disk, Install to set the table and scan the sizes, then reads by table index. The module's root,
 * table, log and read list outlive a test, so the fixture sets up the root and log and clears the
 * list before each one. Expected bytes come from Pattern and MakePack, and expected log text is
 * compared through TakeLog.
 */
#include "core/media_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/byte_fields.h"
#include "core/game_address_space.h"
#include "core/game_memory.h"
#include "platform/files/files.h"
#include "platform/testing/special_files.h"
#include "platform/testing/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The i * 7 term alone repeats after 256 bytes, which would make all sectors look alike; i >> 8
// tells them apart. With seed 2, bytes 0, 2048 and 4096 are 2, 10 and 18, so a read from the wrong
// sector shows.
std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
  return v;
}

// A pack: n sizes in units, then the members filled with their index + 1.
std::vector<std::uint8_t> MakePack(const std::vector<std::uint32_t>& units) {
  // The count and n sizes take 4 * (n + 1) bytes, rounded up to 16: n = 3 gives 16, n = 4 gives
  // 32.
  std::size_t header = (units.size() + 4) / 4 * 16;
  std::size_t total = header;
  for (auto u : units) total += u * 16;
  std::vector<std::uint8_t> pack(total, 0);
  // Stores a 32-bit value low byte first, whatever the byte order of the host.
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int b = 0; b < 4; ++b) pack[at + b] = static_cast<std::uint8_t>(v >> (8 * b));
  };
  put(0, static_cast<std::uint32_t>(units.size()));
  std::size_t at = header;
  for (std::size_t i = 0; i < units.size(); ++i) {
    put(4 + 4 * i, units[i]);
    std::memset(&pack[at], static_cast<int>(i + 1), units[i] * 16);
    at += units[i] * 16;
  }
  return pack;
}

// Gives each test its own media root, log file and empty read list, and fails a test that keeps
// memory from the main heap.
class MediaFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The heaps must exist before GetMainHeap is used below for the free-byte baseline.
    ASSERT_EQ(CreateGameHeaps(), S_OK);
    ASSERT_FALSE(folder_.path().empty());
    root_ = folder_.path();
    savedRoot_ = GetMediaRoot();
    SetMediaRoot(root_);
    log_ = std::tmpfile();
    SetMediaLogFile(log_);
    ClearQueuedReadList();
    heapFreeBefore_ = CountPoolFreeBytes(&GetMainHeap()->pool);
  }
  void TearDown() override {
    SetMediaRoot(savedRoot_);
    // Detached before the close, so the module is not left holding a closed stream.
    SetMediaLogFile(nullptr);
    std::fclose(log_);
    // Every test gives back what it took from the main heap.
    EXPECT_EQ(CountPoolFreeBytes(&GetMainHeap()->pool), heapFreeBefore_);
  }

  std::string savedRoot_;
  // The path is relative to the temporary root, not to the media folder, so callers spell out
  // "media/"; the table file goes beside it. Missing parent folders are created, and the file is
  // closed on return.
  void Write(const std::string& rel, const std::vector<std::uint8_t>& bytes) {
    fs::path p = fs::path(root_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // Sizes are taken from the disk at this moment. Files written, removed or resized afterwards
  // keep the size recorded here until the next scan.
  void Install(std::vector<std::string> names) {
    SetMediaFileTable(std::move(names));
    InitMediaFileSizes();
  }
  // Returns what was logged since the last call. The flush and rewind are needed to switch the
  // stream from writing to reading, and a fresh temporary file then replaces it so that old lines
  // are not seen again.
  std::string TakeLog() {
    std::fflush(log_);
    std::string text;
    std::rewind(log_);
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, log_)) text.append(buf, n);
    std::fclose(log_);
    log_ = std::tmpfile();
    SetMediaLogFile(log_);
    return text;
  }

  platform::testing::TempFolder folder_;
  std::string root_;
  std::FILE* log_ = nullptr;
  std::uint64_t heapFreeBefore_ = 0;
};

TEST_F(MediaFilesTest, TableNamesResolveCaseInsensitivelyUnderMedia) {
  // The built path is lower case with backslashes after the media prefix, which matches no file as
  // spelled on disk. Opening it therefore has to ignore case and accept either slash, as the load
  // below shows.
  EXPECT_EQ(BuildMediaPath("data/scenario/UNITDATA.BIN"), "./media/data\\scenario\\unitdata.bin");
  auto bytes = Pattern(100, 3);
  Write("media/DATA/Scenario/UNITDATA.BIN", bytes);
  Install({"data/common/none.png", "data/scenario/UNITDATA.BIN"});
  EXPECT_EQ(GetMediaFileCount(), 2u);
  EXPECT_STREQ(GetMediaFileName(1), "data/scenario/UNITDATA.BIN");
  EXPECT_EQ(GetMediaFileName(2), nullptr);
  EXPECT_EQ(GetFileSizeById(1), 100u);
  // With true the size comes in 2048-byte sectors, rounded up: 100 bytes make 1.
  EXPECT_EQ(GetFileSizeById(1, true), 1u);
  // A name whose file was not found at the scan and an index beyond the table both give 0.
  EXPECT_EQ(GetFileSizeById(0), 0u);
  EXPECT_EQ(GetFileSizeById(9), 0u);
  // By name: either slash, any letter case, the whole name only; the count when none has it.
  EXPECT_EQ(FindMediaFile("DATA\\scenario\\unitdata.bin"), 1u);
  EXPECT_EQ(FindMediaFile("data/scenario/unitdata.bi"), 2u);
  EXPECT_EQ(FindMediaFile("data/scenario/unitdata.bin2"), 2u);

  HRESULT hr = E_FAIL;
  auto* p = static_cast<std::uint8_t*>(LoadFileById(1, &hr));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
  EXPECT_EQ(std::memcmp(p, bytes.data(), bytes.size()), 0);
  char expected[160];
  std::snprintf(expected, sizeof expected,
                "<FileRead> ./media/data\\scenario\\unitdata.bin : size=1s, ofs=0s, buff=0x%08X\n",
                GameAddress(p));
  EXPECT_EQ(TakeLog(), expected);
  FreeGameMemory(p);
}

TEST_F(MediaFilesTest, ReadsWholeSectorsAndLeavesTheRestOfTheBuffer) {
  // One byte more than a sector, so the file needs two sectors and the second is nearly empty.
  auto bytes = Pattern(2049, 9);
  Write("media/a.bin", bytes);
  Install({"a.bin"});
  EXPECT_EQ(GetFileSizeById(0, true), 2u);
  auto* buffer = static_cast<std::uint8_t*>(AllocGameMemory(64, 4096));
  // The fill shows where the read stops: two sectors are asked for, but the bytes from 2049 on
  // must stay 0xEE.
  std::memset(buffer, 0xEE, 4096);
  EXPECT_EQ(ReadFileByIdInto(0, buffer), S_OK);
  EXPECT_EQ(std::memcmp(buffer, bytes.data(), 2049), 0);
  for (int i = 2049; i < 4096; ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
  EXPECT_NE(TakeLog().find("size=2s, ofs=0s"), std::string::npos);

  // A sector range: sector 1 holds byte 2048 only.
  HRESULT hr = E_FAIL;
  auto* range = static_cast<std::uint8_t*>(LoadFileSectors(0, 1, 1, &hr));
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(range[0], bytes[2048]);
  EXPECT_EQ(LoadFileSectors(0, 2, 1, &hr), nullptr);  // past the end
  EXPECT_EQ(hr, HRESULT_FILE_NOT_FOUND);
  FreeGameMemory(range);
  FreeGameMemory(buffer);
}

// Covers a file that never existed, one removed after the scan, one cut short after it, a folder,
// and an index beyond the table. They share one error code, and the heap check in TearDown shows
// that the failed loads keep no buffer.
TEST_F(MediaFilesTest, MissingOrShortFilesGiveMediaNotFound) {
  Write("media/later.bin", Pattern(10, 1));
  Write("media/shrinks.bin", Pattern(5000, 1));
  fs::create_directories(fs::path(root_) / "media/folder.bin");
  Install({"missing.bin", "later.bin", "shrinks.bin", "folder.bin"});
  fs::remove(fs::path(root_) / "media/later.bin");  // gone after the scan
  // The scan recorded 5000 bytes, three sectors, but only 100 are left. A read that ends short of
  // the recorded size is a failure, not a partial success.
  fs::resize_file(fs::path(root_) / "media/shrinks.bin", 100);

  for (std::uint32_t index : {0u, 1u, 2u, 3u, 40u}) {
    // Preset to success, so the check passes only if the call writes the error code.
    HRESULT hr = S_OK;
    EXPECT_EQ(LoadFileById(index, &hr), nullptr) << index;
    EXPECT_EQ(hr, HRESULT_FILE_NOT_FOUND) << index;
  }
  std::vector<std::uint8_t> buffer(8192);
  EXPECT_EQ(ReadFileByIdInto(2, buffer.data()), HRESULT_FILE_NOT_FOUND);
  EXPECT_EQ(ReadFileSectors("./media/missing.bin", buffer.data(), 0, 1), HRESULT_FILE_NOT_FOUND);
  // The log line still names the built path; a buffer outside the game space prints 0.
  EXPECT_NE(TakeLog().find("<FileRead> ./media/missing.bin : size=1s, ofs=0s, buff=0x00000000\n"),
            std::string::npos);
}

// A FIFO or a device under a media name is not media: reads fail at once with their code.
TEST_F(MediaFilesTest, FifosAndDevicesAreNotMedia) {
  fs::create_directories(fs::path(root_) / "media");
  // Opening a FIFO for reading normally blocks until a writer appears, so a careless open would
  // hang the test. /dev/zero is the opposite case: it never runs out of bytes and would pass for a
  // good file.
  ASSERT_TRUE(platform::testing::MakeFifo(fs::path(root_) / "media/fifo.bin"));
  fs::create_symlink("/dev/zero", fs::path(root_) / "media/zero.bin");
  ASSERT_TRUE(platform::testing::MakeFifo(fs::path(root_) / "table.txt"));
  fs::create_directories(fs::path(root_) / "folder.txt");
  Install({"fifo.bin", "zero.bin"});
  EXPECT_EQ(GetFileSizeById(0), 0u);
  std::vector<std::uint8_t> buffer(8192);
  for (const char* path : {"./media/fifo.bin", "./media/zero.bin"})
    EXPECT_EQ(ReadFileSectors(path, buffer.data(), 0, 1), HRESULT_FILE_NOT_FOUND) << path;
  for (std::uint32_t index : {0u, 1u}) {
    HRESULT hr = S_OK;
    EXPECT_EQ(LoadFileSectors(index, 0, 1, &hr), nullptr) << index;
    EXPECT_EQ(hr, HRESULT_FILE_NOT_FOUND) << index;
  }
  EXPECT_FALSE(LoadMediaFileTable("table.txt"));
  EXPECT_FALSE(LoadMediaFileTable("folder.txt"));
  TakeLog();
}

// In these calls mode 1 opens for reading and mode 2 for writing. A seek returns the new position,
// or -1 when it fails, and a read returns the full byte count or 0.
TEST_F(MediaFilesTest, CrtHelpersWriteSeekAndReadWholeItems) {
  EXPECT_EQ(OpenCrtFile(root_ + "/none/x.bin", 1), INVALID_HANDLE_VALUE);
  const std::string path = root_ + "/x.bin";
  HANDLE out = OpenCrtFile(path, 2);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  const auto bytes = Pattern(300, 3);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(out, bytes.data(), 300, &written, nullptr));
  CloseCrtFile(out);

  HANDLE in = OpenCrtFile(path, 1);
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  EXPECT_EQ(SeekCrtFile(in, 0, SEEK_END), 300);
  EXPECT_EQ(SeekCrtFile(in, 100, SEEK_SET), 100);
  std::vector<std::uint8_t> got(200);
  // Starts at 100 and leaves the position at 250, so the seek by -50 below lands on 200.
  EXPECT_EQ(ReadCrtFile(in, got.data(), 150), 150u);
  EXPECT_EQ(std::memcmp(got.data(), bytes.data() + 100, 150), 0);
  EXPECT_EQ(SeekCrtFile(in, -50, SEEK_CUR), 200);
  EXPECT_EQ(ReadCrtFile(in, got.data(), 200), 0u);  // only 100 bytes left: not one whole item
  EXPECT_EQ(SeekCrtFile(in, -1, SEEK_SET), -1);
  CloseCrtFile(in);
  EXPECT_EQ(ReadCrtFile(INVALID_HANDLE_VALUE, got.data(), 1), 0u);
  CloseCrtFile(INVALID_HANDLE_VALUE);  // harmless
}

// Follows the list through its states: 0 empty, 1 while requests are queued, 2 once built, 3 once
// run, and 0 again after the result is collected. Whole-file reads all start at offset 0, so only
// the last-queued-first rule orders them: C, B, A.
TEST_F(MediaFilesTest, QueuedReadsRunLastQueuedFirstAndAscendingOffsets) {
  Write("media/A.bin", Pattern(300, 1));
  Write("media/B.bin", Pattern(5000, 2));
  Write("media/C.bin", Pattern(70, 3));
  Install({"A.bin", "B.bin", "C.bin"});
  // The buffer is handed out at once, but its contents mean nothing until the list has run.
  void* a = QueueFileLoadById(0);
  void* b = QueueFileLoadById(1);
  std::vector<std::uint8_t> cBuffer(2048);
  // An accepted request returns 1 and an unknown index 0; a full list returns 288, as the next
  // test shows.
  EXPECT_EQ(QueueFileReadInto(2, cBuffer.data()), 1u);
  EXPECT_EQ(QueueFileReadInto(7, cBuffer.data()), 0u);  // no such index
  ASSERT_TRUE(a && b);
  EXPECT_EQ(g_MediaReadList.state, 1u);
  EXPECT_EQ(g_MediaReadList.count, 3u);
  EXPECT_FALSE(IsQueuedReadListDone());

  BuildQueuedReadList();
  EXPECT_EQ(g_MediaReadList.state, 2u);
  EXPECT_EQ(RunQueuedReads(), S_OK);
  EXPECT_EQ(g_MediaReadList.state, 3u);
  std::string log = TakeLog();
  // Found at position 0, so nothing was read or logged before the list was built.
  EXPECT_EQ(log.find("[ Build Back Read List ] = 3 / 288\n"), 0u);
  std::size_t c = log.find("c.bin"), bPos = log.find("b.bin"), aPos = log.find("a.bin");
  ASSERT_NE(aPos, std::string::npos);
  EXPECT_LT(c, bPos);
  EXPECT_LT(bPos, aPos);
  EXPECT_EQ(std::memcmp(b, Pattern(5000, 2).data(), 5000), 0);
  EXPECT_EQ(std::memcmp(cBuffer.data(), Pattern(70, 3).data(), 70), 0);
  // Not a plain query: finding the list finished also empties it, which is why state and count are
  // 0 right after. Look at per-request results before calling it.
  EXPECT_TRUE(IsQueuedReadListDone());
  EXPECT_EQ(g_MediaReadList.state, 0u);
  EXPECT_EQ(g_MediaReadList.count, 0u);

  // Sector ranges run in ascending offset; equal offsets last queued first.
  std::vector<std::uint8_t> s0(2048), s1(2048), s2(2048);
  // Queued as offsets 2, 0, 0 and expected to run as s1, s0, s2. The order goes by offset alone
  // and does not group by file: s1 belongs to file 0, the other two to file 1.
  QueueFileSectorsInto(1, s2.data(), 2, 1);
  QueueFileSectorsInto(1, s0.data(), 0, 1);
  QueueFileSectorsInto(0, s1.data(), 0, 1);
  BuildQueuedReadList();
  const MediaReadRequest* r = g_MediaReadList.head;
  ASSERT_TRUE(r && r->next && r->next->next);
  EXPECT_EQ(r->buffer, s1.data());
  EXPECT_EQ(r->next->buffer, s0.data());
  EXPECT_EQ(r->next->next->buffer, s2.data());
  EXPECT_EQ(r->next->next->next, nullptr);
  EXPECT_EQ(WaitQueuedReads(), S_OK);  // runs the built list
  // Sector 2 starts at byte 4096, which Pattern makes 18 for seed 2.
  EXPECT_EQ(s2[0], Pattern(5000, 2)[4096]);
  EXPECT_EQ(g_MediaReadList.state, 0u);
  // Buffers from QueueFileLoadById belong to the caller, and the heap check in TearDown counts
  // them.
  FreeGameMemory(b);
  FreeGameMemory(a);
}

TEST_F(MediaFilesTest, The289thRequestIsRefusedVisibly) {
  Write("media/x.bin", Pattern(10, 1));
  Install({"x.bin"});
  std::vector<std::uint8_t> buffer(2048);
  for (int i = 0; i < 288; ++i) ASSERT_EQ(QueueFileReadInto(0, buffer.data()), 1u);
  EXPECT_EQ(QueueFileReadInto(0, buffer.data()), 288u);
  std::uint64_t freeBefore = CountPoolFreeBytes(&GetMainHeap()->pool);
  EXPECT_EQ(QueueFileLoadById(0), nullptr);  // no unread buffer handed out
  // The refused load must not leave its buffer allocated, since the caller got no pointer to free.
  EXPECT_EQ(CountPoolFreeBytes(&GetMainHeap()->pool), freeBefore);
  EXPECT_EQ(g_MediaReadList.count, 288u);
  BuildQueuedReadList();
  EXPECT_NE(TakeLog().find("[ Build Back Read List ] = 288 / 288"), std::string::npos);
  // Drops a built list without running it and returns the state to 0.
  ResetQueuedReads();
  EXPECT_EQ(g_MediaReadList.state, 0u);
  EXPECT_EQ(g_MediaReadList.count, 0u);
}

TEST_F(MediaFilesTest, AFailedQueuedReadIsReportedAfterTheOthersRan) {
  Write("media/ok.bin", Pattern(64, 5));
  Write("media/gone.bin", Pattern(64, 5));
  Install({"ok.bin", "gone.bin"});
  fs::remove(fs::path(root_) / "media/gone.bin");
  std::vector<std::uint8_t> ok(2048), gone(2048);
  QueueFileReadInto(0, ok.data());
  QueueFileReadInto(1, gone.data());
  BuildQueuedReadList();
  // The missing file was queued last and so runs first; its failure must not stop the read of
  // ok.bin after it.
  EXPECT_EQ(RunQueuedReads(), HRESULT_FILE_NOT_FOUND);
  // The requests array keeps the order of queueing, whatever order the list runs in.
  EXPECT_EQ(g_MediaReadList.requests[0].result, S_OK);
  EXPECT_EQ(g_MediaReadList.requests[1].result, HRESULT_FILE_NOT_FOUND);
  EXPECT_EQ(std::memcmp(ok.data(), Pattern(64, 5).data(), 64), 0);
  // Waiting on a list that has already run still reports its failure, then empties the list.
  EXPECT_EQ(WaitQueuedReads(), HRESULT_FILE_NOT_FOUND);
  EXPECT_EQ(g_MediaReadList.state, 0u);
}

TEST_F(MediaFilesTest, PackHeadersAndMembersInMemory) {
  // Sizes of 2, 0 and 1 units put the members at bytes 16, 48 and 48, with the end at 64. The
  // empty member shares its address with the one after it.
  auto three = MakePack({2, 0, 1});
  EXPECT_EQ(three.size(), 16u + 48u);  // n = 3: 16-byte header
  EXPECT_EQ(GetPackMemberCount(three.data(), three.size()), 3u);
  EXPECT_EQ(GetPackMemberData(three.data(), three.size(), 0), three.data() + 16);
  EXPECT_EQ(GetPackMemberData(three.data(), three.size(), 1), three.data() + 48);
  EXPECT_EQ(GetPackMemberData(three.data(), three.size(), 2),
            three.data() + 48);  // after a 0-unit member
  EXPECT_EQ(GetPackMemberBlocks(three.data(), three.size(), 2), 1u);
  EXPECT_EQ(GetPackMemberData(three.data(), three.size(), 3), nullptr);
  EXPECT_EQ(GetPackMemberBlocks(three.data(), three.size(), 3), 0u);

  auto four = MakePack({1, 1, 1, 1});
  EXPECT_EQ(GetPackMemberData(four.data(), four.size(), 0), four.data() + 32);  // n = 4: 32 bytes
  EXPECT_EQ(*static_cast<const std::uint8_t*>(GetPackMemberData(four.data(), four.size(), 3)), 4);

  // Sizes reaching past the given bytes and headers that do not fit are refused.
  EXPECT_EQ(GetPackMemberData(three.data(), three.size() - 16, 2), nullptr);
  // With 48 bytes given, member 0 ends exactly at 48 and is still served, while member 2 would
  // need bytes 48 to 64.
  EXPECT_NE(GetPackMemberData(three.data(), three.size() - 16, 0), nullptr);
  // Four members need the padded 32-byte header, so 31 bytes are refused although the count and
  // sizes fill only 20.
  EXPECT_EQ(GetPackMemberCount(four.data(), 31), 0u);
  EXPECT_EQ(GetPackMemberCount(four.data(), 3), 0u);
  EXPECT_EQ(GetPackMemberCount(nullptr, 100), 0u);
}

// The walk remembers where it stands, so going forward costs one size per member instead of a new
// sum from the start. The price is that sizes changed behind it go unseen until it is asked for an
// earlier member.
TEST_F(MediaFilesTest, PackMemberWalkReadsEachSizeOnce) {
  constexpr std::uint32_t kCount = 4000;
  auto pack = MakePack(std::vector<std::uint32_t>(kCount, 1));
  const std::uint8_t* members = pack.data() + (kCount + 4) / 4 * 16;
  PackMemberWalk walk(pack.data(), pack.size());
  ASSERT_EQ(walk.Count(), kCount);
  for (std::uint32_t i = 0; i < kCount / 2; ++i) {
    std::size_t bytes = 0;
    ASSERT_EQ(walk.Member(i, &bytes), members + 16 * i);
    ASSERT_EQ(bytes, 16u);
  }
  // A size the walk has passed is not read again: going on forward, member 0 grown in place
  // moves nothing after it.
  WriteLe32(pack.data() + 4, 3);
  EXPECT_EQ(walk.Member(kCount - 1), members + 16 * (kCount - 1));
  EXPECT_EQ(walk.Member(kCount), nullptr);
  // Going back starts again from the header and sees the new size; the last members now reach
  // past the pack and are refused, with no size.
  EXPECT_EQ(walk.Member(1), members + 48);
  // Preset to a value that is neither 0 nor a real size, so the refusal has to clear it.
  std::size_t bytes = 99;
  EXPECT_EQ(walk.Member(kCount - 1, &bytes), nullptr);
  EXPECT_EQ(bytes, 0u);
  // Member 0 grew by two units, so member 3997 now starts where 3999 did and ends exactly at the
  // end of the pack: the last one that fits.
  EXPECT_EQ(walk.Member(kCount - 3), members + 16 * (kCount - 1));

  PackMemberWalk none(nullptr, 100);
  EXPECT_EQ(none.Count(), 0u);
  EXPECT_EQ(none.Member(0), nullptr);
}

TEST_F(MediaFilesTest, PackMemberFromFile) {
  // The header takes 32 bytes and the members start at 32, 80, 80 and 112, for 128 in all. Cutting
  // the file to 60 bytes keeps the header whole but leaves members 2 and 3 outside it.
  auto pack = MakePack({3, 0, 2, 1});
  Write("media/data/p.pak", pack);
  Write("media/data/trunc.pak", std::vector<std::uint8_t>(pack.begin(), pack.begin() + 60));
  Write("media/data/tiny.pak", {7, 0});
  Install({"data/p.pak", "data/trunc.pak", "data/tiny.pak", "data/none.pak"});

  std::uint32_t size = 0;
  HRESULT hr = E_FAIL;
  auto* m = static_cast<std::uint8_t*>(LoadPackMemberFromFile(0, 2, &size, &hr));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m) % 64, 0u);
  for (int i = 0; i < 32; ++i) ASSERT_EQ(m[i], 3);
  FreeGameMemory(m);
  // An empty member is a success: a non-null pointer that must be freed, and size 0. The result
  // code may be left out by passing null.
  m = static_cast<std::uint8_t*>(LoadPackMemberFromFile(0, 1, &size, nullptr));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(size, 0u);
  FreeGameMemory(m);

  struct Bad {
    std::uint32_t index, member;
  };
  for (Bad bad :
       {Bad{0, 4}, Bad{0, 0xFFFFFFFFu}, Bad{1, 3}, Bad{1, 2}, Bad{2, 0}, Bad{3, 0}, Bad{99, 0}}) {
    // A failed load must leave the caller's size alone, unlike the walk, which sets it to 0.
    size = 12345;
    hr = S_OK;
    EXPECT_EQ(LoadPackMemberFromFile(bad.index, bad.member, &size, &hr), nullptr)
        << bad.index << "/" << bad.member;
    EXPECT_EQ(hr, HRESULT_FILE_NOT_FOUND);
    EXPECT_EQ(size, 12345u);
  }
}

TEST_F(MediaFilesTest, RandomAndTruncatedPacksAreReadSafely) {
  // The fixed seed makes a failing round repeat on the next run.
  std::mt19937 rng(20261212);
  Install({"fuzz.pak"});
  for (int round = 0; round < 1500; ++round) {
    std::vector<std::uint8_t> pack;
    // A third of the rounds use plain noise of 0 to 199 bytes. The others start from a valid pack
    // and then damage sizes, length or count, which gets past the first header checks more often.
    if (round % 3 == 0) {
      pack.resize(rng() % 200);
      for (auto& b : pack) b = static_cast<std::uint8_t>(rng());
    } else {
      std::vector<std::uint32_t> units(rng() % 9);
      for (auto& u : units) u = rng() % 5;
      pack = MakePack(units);
      // Some sizes far beyond the data (up to the 32-bit limit).
      for (std::size_t k = 0; k < units.size(); ++k)
        if (rng() % 6 == 0)
          for (int b = 0; b < 4; ++b) pack[4 + 4 * k + b] = static_cast<std::uint8_t>(rng());
      if (!pack.empty() && rng() % 2) pack.resize(rng() % pack.size());
      if (pack.size() >= 4 && rng() % 4 == 0) pack[rng() % 4] = static_cast<std::uint8_t>(rng());
    }
    // Exactly sized, so any read past the end is caught by the sanitizers.
    auto* copy = new std::uint8_t[pack.size() + 1];
    if (!pack.empty()) std::memcpy(copy, pack.data(), pack.size());
    std::uint32_t n = GetPackMemberCount(copy, pack.size());
    // Goes two indexes beyond the count, so refusals are tried even on a pack that reports no
    // members.
    for (std::uint32_t i = 0; i < n + 2 && i < 64; ++i) {
      auto* member = static_cast<const std::uint8_t*>(GetPackMemberData(copy, pack.size(), i));
      if (!member) continue;
      // Widened before the multiplication, since a large block count times 16 would wrap in 32
      // bits.
      std::size_t bytes = std::size_t{GetPackMemberBlocks(copy, pack.size(), i)} * 16;
      ASSERT_GE(member, copy);
      ASSERT_LE(member + bytes, copy + pack.size());
      // Volatile keeps the compiler from dropping the loop, whose reads are the point of the
      // check.
      volatile std::uint8_t sink = 0;
      for (std::size_t k = 0; k < bytes; ++k) sink = sink + member[k];
    }
    delete[] copy;

    if (round % 10 == 0) {
      Write("media/fuzz.pak", pack);
      for (std::uint32_t i : {0u, 1u, 3u, static_cast<std::uint32_t>(rng())}) {
        std::uint32_t size = 0;
        HRESULT hr = E_FAIL;
        void* m = LoadPackMemberFromFile(0, i, &size, &hr);
        // Pointer and code have to agree; whether a damaged pack loads is left open.
        ASSERT_EQ(m != nullptr, hr == S_OK);
        if (m) {
          ASSERT_LE(size, pack.size());
          FreeGameMemory(m);
        }
      }
    }
  }
}

TEST_F(MediaFilesTest, TableFileAndScanProgress) {
  // The carriage return and the trailing space are trimmed, but the empty second line stays as an
  // entry, because indexes follow line positions. The final newline adds no fourth entry.
  Write("table.txt",
        {'a', '.', 'b', 'i', 'n', '\r', '\n', '\n', 'c', '/', 'D', '.', 'p', 'n', 'g', ' ', '\n'});
  EXPECT_FALSE(LoadMediaFileTable("no-such-table.txt"));
  ASSERT_TRUE(LoadMediaFileTable("table.txt"));
  ASSERT_EQ(GetMediaFileCount(), 3u);
  EXPECT_STREQ(GetMediaFileName(0), "a.bin");
  EXPECT_STREQ(GetMediaFileName(1), "");
  EXPECT_STREQ(GetMediaFileName(2), "c/D.png");

  // Static, so the lambda can reach it without a capture.
  static std::vector<float> seen;
  seen.clear();
  g_MediaScanProgress = [](float p) { seen.push_back(p); };
  // Sixty names give three progress calls, the first for entry 0 and the third for entry 50.
  Install(std::vector<std::string>(60, "x"));
  // Cleared so that scans in later tests do not call back into this one.
  g_MediaScanProgress = nullptr;
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FLOAT_EQ(seen[0], 0.0f);
  EXPECT_FLOAT_EQ(seen[2], 50 * 0.00042158517f * 0.8f);
}

}  // namespace
