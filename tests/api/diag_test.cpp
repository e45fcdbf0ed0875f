// Diagnostics channels: configuration from VORXNG_DIAG and from the
// interface, level floors, event texts, file and callback sinks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vorxNG/apiNG"

namespace {

struct Event {
  uint32_t channel, level, event;
  uint64_t r0;
  uint32_t r1;
  uint64_t a0, a1, a2;
  std::string text;
};

void collect(void* user, uint32_t channel, uint32_t level, uint32_t event, uint64_t r0,
             uint32_t r1, uint64_t a0, uint64_t a1, uint64_t a2, const char* text)
{
  static_cast<std::vector<Event>*>(user)->push_back(
      Event{channel, level, event, r0, r1, a0, a1, a2, text ? text : "(null)"});
}

constexpr uint32_t ev(uint32_t level, uint32_t channel, uint32_t sub)
{
  return (level << 24) | (channel << 16) | sub;
}

uint64_t bitsOf(double v)
{
  uint64_t b;
  std::memcpy(&b, &v, 8);
  return b;
}

bool exists(const std::string& path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string slurp(const std::string& path)
{
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Diag : ::testing::Test {
  std::string dir;
  std::vector<Event> events;
  CVORXNG_DiagSink collector{collect, &events};

  void SetUp() override
  {
    char pattern[] = "/tmp/vorxng-diag-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    unsetenv("VORXNG_DIAG");
  }
  void TearDown() override
  {
    if (CVORXNG_Ctl_IsRecording()) CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording());
    unsetenv("VORXNG_DIAG");
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string file(const char* name) const { return dir + "/" + name; }
  void startWith(const std::string& value)
  {
    setenv("VORXNG_DIAG", value.c_str(), 1);
    CVORXNG_Ctl_StartRecording();
    ASSERT_EQ(CVORXNG_Ctl_IsRecording(), 1);
  }
  void stop() { CVORXNG_Ctl_FreeTape(CVORXNG_Ctl_StopRecording()); }
};

TEST_F(Diag, NothingHappensOutsideARecording)
{
  EXPECT_EQ(CVORXNG_Ctl_DiagMaskPtr(), nullptr);
  EXPECT_EQ(CVORXNG_Ctl_DiagFloorPtr(), nullptr);
  EXPECT_EQ(vorxng_diag_mask_ptr, nullptr);
  EXPECT_EQ(vorxng_diag_floor_ptr, nullptr);
  setenv("VORXNG_DIAG", ("tape:debug@" + file("out.log")).c_str(), 1);
  CVORXNG_Ctl_DiagInitFromEnv();
  CVORXNG_Ctl_DiagEnable(1, 0);
  CVORXNG_Ctl_DiagDisable(1);
  CVORXNG_Ctl_DiagDisableAll();
  CVORXNG_Ctl_DiagSetSink(&collector);
  CVORXNG_Ctl_DiagFire(ev(4, 1, 0), 1, 2, 3);
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(exists(file("out.log")));
}

TEST_F(Diag, EnvironmentEntriesEnableChannelsAndOpenTheFirstPath)
{
  struct Case {
    std::string value;
    std::vector<std::pair<uint32_t, uint8_t>> enabled;  // channel, floor
    const char* opened;                                 // the file opened, if any
  } cases[] = {
      {"tape:debug,a2p:trace@A", {{1, 1}, {2, 0}}, "A"},
      {"recording:debug@A,tape", {{0, 1}}, "A"},
      {"recording:debug@A,tape:info@B", {{0, 1}, {1, 2}}, "A"},
      // Invalid entries are skipped with their paths; the next valid one counts.
      {"tape:verbose@A,a2p:warn@B", {{2, 3}}, "B"},
      {"ta@pe:debug@A,lm:error@B", {{5, 4}}, "B"},
      {"nosuch:debug@A,print:info", {{10, 2}}, nullptr},
      // A valid entry with an empty path blocks every later path.
      {"tape:debug@,a2p:warn@B", {{1, 1}, {2, 3}}, nullptr},
      // Names are exact: no case folding, no trimming.
      {"Tape:debug,tape :debug,tape:debug ,tape:DEBUG, tape:debug", {}, nullptr},
      {"tape:debug,tape:error", {{1, 4}}, nullptr},
      {"compute_blk:warn,fd_check:trace,ladder:debug,fwd_replay:info,rev_replay:error,bool:debug",
       {{4, 3}, {9, 0}, {8, 1}, {6, 2}, {7, 4}, {3, 1}},
       nullptr},
      {",,:,@,:@,tape,tape:", {}, nullptr},
      {"", {}, nullptr},
  };
  for (const Case& c : cases) {
    std::string value = c.value;
    for (const char* name : {"A", "B"}) {
      std::string tag = std::string("@") + name;
      for (size_t at = value.find(tag); at != std::string::npos; at = value.find(tag, at + 1))
        value.replace(at + 1, 1, file(name));
    }
    startWith(value);
    ASSERT_NE(vorxng_diag_mask_ptr, nullptr);
    ASSERT_NE(vorxng_diag_floor_ptr, nullptr);
    EXPECT_EQ(CVORXNG_Ctl_DiagMaskPtr(), vorxng_diag_mask_ptr);
    EXPECT_EQ(CVORXNG_Ctl_DiagFloorPtr(), vorxng_diag_floor_ptr);
    uint32_t mask = 0;
    uint8_t floors[31];
    std::memset(floors, 2, sizeof floors);
    for (auto& e : c.enabled) {
      mask |= 1u << e.first;
      floors[e.first] = e.second;
    }
    EXPECT_EQ(*vorxng_diag_mask_ptr, mask) << c.value;
    EXPECT_EQ(std::memcmp(vorxng_diag_floor_ptr, floors, 31), 0) << c.value;
    CVORXNG_Ctl_DiagFire(ev(4, 7, 0), 1, 2, 3);
    stop();
    for (const char* name : {"A", "B"}) {
      bool expected = c.opened && std::strcmp(c.opened, name) == 0;
      EXPECT_EQ(exists(file(name)), expected) << c.value << " " << name;
      if (expected) EXPECT_EQ(slurp(file(name)), "ch=7 sub=0 a0=0x1 a1=0x2 a2=0x3\n");
      unlink(file(name).c_str());
    }
  }
}

TEST_F(Diag, SinkFileIsAppendedAsAPlainFile)
{
  // A name a shell would expand stays a name.
  std::string odd = file("$(touch x);`y` 'z'.log");
  { std::ofstream(odd) << "earlier\n"; }
  startWith("a2p:trace@" + odd);
  unsigned char b = 1, passive = 0;
  CVORXNG_BoolMarkAsInput(&b);
  CVORXNG_BoolExtractPassive(&b, "model.c", 3, 4, &passive);
  EXPECT_EQ(passive, 1);
  CVORXNG_Ctl_DiagFire(ev(2, 2, 0), 5, 6, 0);
  stop();
  EXPECT_EQ(slurp(odd), "earlier\n0 1 model.c:3:4\n5 6 <unknown>\n");
  EXPECT_FALSE(exists(file("x")));
  EXPECT_FALSE(exists("x"));

  // Paths that cannot be opened, or are too long, leave no sink.
  for (std::string path : {dir + "/missing/dir/f.log", std::string(1100, 'p'), dir}) {
    startWith("tape:trace@" + path);
    CVORXNG_Ctl_DiagSetSink(nullptr);
    CVORXNG_Ctl_DiagFire(ev(4, 1, 0), 0, 0, 0);
    stop();
  }
  EXPECT_FALSE(exists(std::string(1100, 'p')));
}

TEST_F(Diag, EventTextsByChannelAndSubEvent)
{
  std::string big(1000, 'x');  // formatted texts are cut at 511 characters
  struct Case {
    uint32_t event;
    uint64_t a0, a1, a2;
    std::string text;
  } cases[] = {
      {ev(2, 0, 0), 0, 0, 0, "recording started"},
      {ev(2, 0, 1), 0, 0, 0, "recording stopped"},
      {ev(2, 0, 2), 0, 0, 0, "recording paused"},
      {ev(2, 0, 3), 0, 0, 0, "recording resumed"},
      {ev(2, 0, 9), 0, 0, 0, "recording event sub=9"},
      {ev(2, 2, 5), 12, 1, reinterpret_cast<uint64_t>("f.c:1:2"), "12 1 f.c:1:2"},
      {ev(2, 2, 0), 12, 1, 0, "12 1 <unknown>"},
      {ev(2, 5, 0), 3, bitsOf(0.5), bitsOf(0.25), "[lm.fwd] iter=3 residual=0.5 step=0.25"},
      {ev(2, 5, 1), 2, bitsOf(1.0), bitsOf(0.125), "[lm.rev] block=2 raw=1 used=0.125"},
      {ev(2, 5, 7), 0, 0, 0, "[lm] sub=7"},
      {ev(3, 11, 0), 2, 0x13, 3,
       "[seg-replay] 2 carried-state var(s) (escaping, reverse-live, alive at stop, unmarked "
       "\xE2\x80\x94 likely wanted markAsOutput); first varIdx=0x13, segments=3"},
      {ev(3, 11, 4), 0, 0, 0, "[seg-replay] sub=4"},
      {ev(2, 7, 1), 1, 2, 0xff, "ch=7 sub=1 a0=0x1 a1=0x2 a2=0xff"},
      {ev(2, 30, 65535), 0, 0, 0, "ch=30 sub=65535 a0=0x0 a1=0x0 a2=0x0"},
      {ev(2, 2, 0) | 0x00C00000 | 0xF0000000u, 1, 2, 0, "1 2 <unknown>"},  // stray bits ignored
      {ev(2, 2, 0), 7, 7, reinterpret_cast<uint64_t>(big.c_str()), "7 7 " + big.substr(0, 507)},
  };
  startWith("");
  CVORXNG_Ctl_DiagSetSink(&collector);
  for (const Case& c : cases) {
    events.clear();
    CVORXNG_Ctl_DiagFire(c.event, c.a0, c.a1, c.a2);
    ASSERT_EQ(events.size(), 1u) << c.text;
    const Event& e = events[0];
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.channel, (c.event >> 16) & 31);
    EXPECT_EQ(e.level, (c.event >> 24) & 15);
    EXPECT_EQ(e.event, c.event);
    EXPECT_EQ(e.r0, 0u);
    EXPECT_EQ(e.r1, 0u);
    EXPECT_EQ(e.a0, c.a0);
    EXPECT_EQ(e.a1, c.a1);
    EXPECT_EQ(e.a2, c.a2);
  }
  stop();
}

TEST_F(Diag, FloorsDecideDeliveryAndTheMaskIsLeftToTheFiringCode)
{
  startWith("tape:warn");
  CVORXNG_Ctl_DiagSetSink(&collector);
  // Channel 1 has floor warn; the others keep info. The mask bit is not consulted.
  CVORXNG_Ctl_DiagFire(ev(2, 1, 0), 0, 0, 0);
  CVORXNG_Ctl_DiagFire(ev(3, 1, 0), 0, 0, 0);
  CVORXNG_Ctl_DiagFire(ev(1, 4, 0), 0, 0, 0);
  CVORXNG_Ctl_DiagFire(ev(3, 4, 0), 0, 0, 0);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].channel, 1u);
  EXPECT_EQ(events[1].channel, 4u);

  // Channel 31 has no floor: enable ignores it and its events are never delivered.
  events.clear();
  CVORXNG_Ctl_DiagEnable(31, 0);
  CVORXNG_Ctl_DiagDisable(31);
  EXPECT_EQ(*vorxng_diag_mask_ptr, 1u << 1);
  for (uint32_t level = 0; level < 16; ++level) CVORXNG_Ctl_DiagFire(ev(level, 31, 0), 0, 0, 0);
  EXPECT_TRUE(events.empty());

  CVORXNG_Ctl_DiagEnable(11, 0);
  CVORXNG_Ctl_DiagEnable(30, 4);
  EXPECT_EQ(*vorxng_diag_mask_ptr, (1u << 1) | (1u << 11) | (1u << 30));
  EXPECT_EQ(vorxng_diag_floor_ptr[11], 0);
  EXPECT_EQ(vorxng_diag_floor_ptr[30], 4);
  CVORXNG_Ctl_DiagFire(ev(0, 11, 4), 0, 0, 0);
  CVORXNG_Ctl_DiagFire(ev(3, 30, 0), 0, 0, 0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text, "[seg-replay] sub=4");

  CVORXNG_Ctl_DiagDisable(11);
  EXPECT_EQ(*vorxng_diag_mask_ptr, (1u << 1) | (1u << 30));
  EXPECT_EQ(vorxng_diag_floor_ptr[11], 0);  // the floor stays
  CVORXNG_Ctl_DiagDisableAll();
  EXPECT_EQ(*vorxng_diag_mask_ptr, 0u);
  stop();

  // The next recording starts afresh.
  startWith("");
  EXPECT_EQ(*vorxng_diag_mask_ptr, 0u);
  EXPECT_EQ(vorxng_diag_floor_ptr[1], 2);
  stop();
  EXPECT_EQ(vorxng_diag_mask_ptr, nullptr);
  EXPECT_EQ(vorxng_diag_floor_ptr, nullptr);
}

TEST_F(Diag, ClientSinksBelongToTheClient)
{
  CVORXNG_DiagSink sink{collect, &events};
  EXPECT_EQ(CVORXNG_Ctl_DiagSinkInitFile(nullptr, file("c.log").c_str()), 0);
  EXPECT_EQ(CVORXNG_Ctl_DiagSinkInitFile(&sink, ""), 0);
  EXPECT_EQ(sink.fn, nullptr);
  EXPECT_EQ(sink.userData, nullptr);
  EXPECT_EQ(CVORXNG_Ctl_DiagSinkInitFile(&sink, nullptr), 0);
  EXPECT_EQ(CVORXNG_Ctl_DiagSinkInitFile(&sink, file("no/such/c.log").c_str()), 0);
  ASSERT_EQ(CVORXNG_Ctl_DiagSinkInitFile(&sink, file("c.log").c_str()), 1);
  ASSERT_NE(sink.fn, nullptr);
  ASSERT_NE(sink.userData, nullptr);

  // The environment's file is owned by the recording; a client sink replaces
  // (and closes) it, and survives the stop.
  startWith("tape:debug@" + file("env.log"));
  CVORXNG_Ctl_DiagFire(ev(2, 1, 0), 1, 0, 0);
  CVORXNG_Ctl_DiagSetSink(&sink);
  CVORXNG_Ctl_DiagFire(ev(2, 1, 0), 2, 0, 0);
  stop();
  EXPECT_EQ(slurp(file("env.log")), "ch=1 sub=0 a0=0x1 a1=0x0 a2=0x0\n");
  EXPECT_GE(std::fputs("after\n", static_cast<FILE*>(sink.userData)), 0);
  CVORXNG_Ctl_DiagSinkClose(&sink);
  EXPECT_EQ(sink.fn, nullptr);
  EXPECT_EQ(sink.userData, nullptr);
  EXPECT_EQ(slurp(file("c.log")), "ch=1 sub=0 a0=0x2 a1=0x0 a2=0x0\nafter\n");
  CVORXNG_Ctl_DiagSinkClose(&sink);
  CVORXNG_Ctl_DiagSinkClose(nullptr);

  // A callback sink set during a recording; clearing it stops delivery.
  startWith("");
  CVORXNG_Ctl_DiagSetSink(&collector);
  CVORXNG_Ctl_DiagFire(ev(2, 1, 0), 0, 0, 0);
  CVORXNG_Ctl_DiagSetSink(nullptr);
  CVORXNG_Ctl_DiagFire(ev(2, 1, 0), 0, 0, 0);
  EXPECT_EQ(events.size(), 1u);
  // A later environment read adds to the configuration.
  setenv("VORXNG_DIAG", ("lm:error@" + file("late.log")).c_str(), 1);
  CVORXNG_Ctl_DiagInitFromEnv();
  EXPECT_EQ(*vorxng_diag_mask_ptr, 1u << 5);
  CVORXNG_Ctl_DiagFire(ev(4, 5, 7), 0, 0, 0);
  stop();
  EXPECT_EQ(slurp(file("late.log")), "[lm] sub=7\n");
}

}  // namespace
