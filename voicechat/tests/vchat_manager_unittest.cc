// Copyright the Velmora authors.
// Audio devices, volume, chats and the chat event table against the SDK stand-in, and every row of
// the client callback table.

#include <json/json.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "include/nim_zq.h"
#include "standins/nim/nim_standin.h"
#include "voicechat/library_log.h"
#include "voicechat/tests/voicechat_test_support.h"
#include "voicechat/vchat_manager.h"

namespace nim_zq {
namespace test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Kind 0 gets two capture devices, kind 2 the one-entry list lm_get_audio_out_nums reports, and
// kind 1 a list whose second entry has an empty path; kind 1 is read only when a connection comes
// up.
constexpr char kTwoMics[] =
    R"([{"path":"mic-path-0","name":"Mic Zero"},{"path":"mic-path-1","name":"Mic One"}])";
constexpr char kChatSpeakers[] = R"([{"path":"chat-out-0","name":"Headset"}])";
constexpr char kOtherOutputs[] = R"([{"path":"out-1-a","name":"Line A"},{"path":"","name":"B"}])";

class VChatTest : public VoiceChatTest {
 protected:
  void SetUp() override {
    VoiceChatTest::SetUp();
    nim_standin_set_devices(0, true, kTwoMics);
    nim_standin_set_devices(1, true, kOtherOutputs);
    nim_standin_set_devices(2, true, kChatSpeakers);
    InitSdk();
  }
  // The single VChatManager whose state the exports change; tests read chat_active, the selections
  // and the device flags from it.
  VChatManager& chat() { return VChatManager::GetInstance(); }
  // An accepted invitation on |channel|, settled; calls and reports forgotten afterwards.
  void AcceptInvitation(int64_t channel = 77) {
    // The library answers event 2 with a control call and an acceptance, after which the chat must
    // be active; clearing afterwards leaves only what the test itself causes.
    nim_standin_fire_vchat_event(2, channel, 200, R"({"uid":"peer"})");
    Settle();
    ASSERT_TRUE(chat().chat_active());
    nim_standin_clear_calls();
    ClearReports();
  }
  // Capture device |index| selected, then a connection.
  void Connect(uint32_t index = 1) {
    // Enumerating first matters: a selection index is taken only when it is below the current
    // count, as SelectionKeepsThePreviousOnAnIndexPastTheCount shows.
    ASSERT_EQ(lm_get_audio_in_nums(), 2);
    lm_set_audio_in_device(index);
    // Event 7 with code 200 on channel 77 is the connection, which opens the devices.
    nim_standin_fire_vchat_event(7, 77, 200, "{}");
    Settle();
  }
};

TEST_F(VChatTest, EnumerationFillsTheListsAndIndexesAreChecked) {
  EXPECT_EQ(lm_get_audio_in_nums(), 2);
  EXPECT_EQ(lm_get_audio_out_nums(), 1);
  // Positions 0 and 1 show these are the first two SDK calls since set-up: kind 0 for capture,
  // then kind 2 for playback.
  EXPECT_EQ(FindCall(SdkCalls(), R"(nim_vchat_enum_device_devpath(0, "", cb))"), 0);
  EXPECT_EQ(FindCall(SdkCalls(), R"(nim_vchat_enum_device_devpath(2, "", cb))"), 1);

  char path[256];
  char name[256];
  ASSERT_TRUE(lm_get_audio_in_device(1, path, name));
  EXPECT_STREQ(path, "mic-path-1");
  EXPECT_STREQ(name, "Mic One");
  ASSERT_TRUE(lm_get_audio_out_device(0, path, name));
  EXPECT_STREQ(path, "chat-out-0");

  // At and past the count: false, both buffers untouched.
  for (uint32_t index : {2u, 3u, 0xFFFFFFFFu}) {
    memset(path, 'x', sizeof(path));
    memset(name, 'y', sizeof(name));
    EXPECT_FALSE(lm_get_audio_in_device(index, path, name)) << index;
    EXPECT_EQ(path[0], 'x');
    EXPECT_EQ(name[0], 'y');
  }
  EXPECT_FALSE(lm_get_audio_out_device(1, path, name));
  // A null buffer is refused even for a valid index.
  EXPECT_FALSE(lm_get_audio_in_device(0, nullptr, name));
  EXPECT_FALSE(lm_get_audio_in_device(0, path, nullptr));
}

TEST_F(VChatTest, EnumerationFailuresAndOddEntries) {
  // A failed enumeration, a non-array, unparsable or empty text and an empty array all leave the
  // list empty; entries that are not objects, or whose path or name is not a string, still count
  // but read as empty strings, so [42, {"path":"p"}] gives two entries and the first reads empty.
  struct Case {
    bool success;
    const char* text;
    int32_t count;
    const char* first_path;
    const char* first_name;
  } cases[] = {
      {false, kTwoMics, 0, "", ""},
      {true, "{}", 0, "", ""},
      {true, "not json", 0, "", ""},
      {true, "", 0, "", ""},
      {true, "[]", 0, "", ""},
      {true, R"([{"name":"only name"}])", 1, "", "only name"},
      {true, R"([{"path":7,"name":["x"]}])", 1, "", ""},
      {true, R"([42,{"path":"p"}])", 2, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    nim_standin_set_devices(0, true, kTwoMics);
    ASSERT_EQ(lm_get_audio_in_nums(), 2);  // a full list first: each case must empty it
    nim_standin_set_devices(0, c.success, c.text);
    EXPECT_EQ(lm_get_audio_in_nums(), c.count);
    char path[256] = "untouched";
    char name[256] = "untouched";
    // Device 0 exists exactly when the count is positive.
    EXPECT_EQ(lm_get_audio_in_device(0, path, name), c.count > 0);
    if (c.count > 0) {
      EXPECT_STREQ(path, c.first_path);
      EXPECT_STREQ(name, c.first_name);
    }
  }
}

TEST_F(VChatTest, SelectionKeepsThePreviousOnAnIndexPastTheCount) {
  ASSERT_EQ(lm_get_audio_in_nums(), 2);
  ASSERT_EQ(lm_get_audio_out_nums(), 1);
  // -1 means nothing has been selected yet.
  EXPECT_EQ(chat().capture_selection(), -1);
  lm_set_audio_in_device(1);
  EXPECT_EQ(chat().capture_selection(), 1);
  lm_set_audio_in_device(2);
  lm_set_audio_in_device(0xFFFFFFFFu);  // -1 as unsigned
  // Both 2 and 0xFFFFFFFF are at or past the count of 2, so the selection stays 1.
  EXPECT_EQ(chat().capture_selection(), 1);
  lm_set_audio_out_device(0);
  // 1 is past the playback count of 1, so 0 stays.
  lm_set_audio_out_device(1);
  EXPECT_EQ(chat().playback_selection(), 0);
}

TEST_F(VChatTest, VolumeMapping) {
  // The expected calls match percent * 255 / 100 truncated and clamped to 0..255: 50 gives 127.5,
  // sent as 127, and 1 gives 2.55, sent as 2; INT_MAX and INT_MIN still land on 255 and 0.
  const struct {
    int32_t percent;
    bool capture;
    const char* call;
  } sets[] = {
      {50, true, "nim_vchat_set_audio_volumn(127, true)"},
      {100, false, "nim_vchat_set_audio_volumn(255, false)"},
      {150, true, "nim_vchat_set_audio_volumn(255, true)"},
      {-5, true, "nim_vchat_set_audio_volumn(0, true)"},
      {1, true, "nim_vchat_set_audio_volumn(2, true)"},
      {INT_MAX, true, "nim_vchat_set_audio_volumn(255, true)"},
      {INT_MIN, false, "nim_vchat_set_audio_volumn(0, false)"},
  };
  for (const auto& s : sets) {
    nim_standin_clear_calls();
    lm_set_audio_volume(s.percent, s.capture);
    EXPECT_THAT(SdkCalls(), ElementsAre(s.call)) << s.percent;
  }
  // The way back matches volume * 100 / 255 truncated: 127 gives 49.8, read as 49, and 128 gives
  // 50.2, read as 50, so a set of 50 reads back as 49.
  const struct {
    uint8_t volume;
    int32_t percent;
  } gets[] = {{127, 49}, {255, 100}, {0, 0}, {128, 50}, {3, 1}};
  for (const auto& g : gets) {
    nim_standin_set_volume(false, g.volume);
    EXPECT_EQ(lm_get_audio_volume(false), g.percent) << int{g.volume};
  }
  nim_standin_clear_calls();
  lm_set_audio_mute(true);
  EXPECT_THAT(SdkCalls(), ElementsAre("nim_vchat_set_audio_mute(true)"));
}

TEST_F(VChatTest, StartSendsTheRequestAndDoesNotMakeTheChatActive) {
  // audio_record becomes the request's record field, and video_record="junk", not a number,
  // arrives as 0; InitSdk runs again so lm_vchat_start uses the newly written settings.
  WriteServerConf(R"(video_quality="2" audio_record="1" video_record="junk")");
  InitSdk();
  EXPECT_TRUE(lm_vchat_start("Bob"));
  const std::vector<std::string> calls = SdkCalls();
  ASSERT_EQ(calls.size(), 1u);
  const std::string head =
      "nim_vchat_start(1, \"\xE8\xAF\xAD\xE9\x9F\xB3\xE9\x80\x9A\xE8\xAF\x9D\xE9\x82\x80\xE8\xAF"
      "\xB7test\", \"test custom info\", \"";
  ASSERT_EQ(calls[0].rfind(head, 0), 0u) << calls[0];
  // head ends at the quote before the JSON, and the last two characters are its closing quote and
  // the call's parenthesis.
  const std::string json = calls[0].substr(head.size(), calls[0].size() - head.size() - 2);
  Json::Value request;
  ASSERT_TRUE(Json::Reader().parse(json, request)) << json;
  EXPECT_EQ(request.size(), 8u);
  EXPECT_EQ(request["session_id"], Json::Value("Bob"));
  ASSERT_TRUE(request["uids"].isArray());
  EXPECT_EQ(request["uids"].size(), 1u);
  EXPECT_EQ(request["uids"][0], Json::Value("Bob"));
  EXPECT_EQ(request["sound"], Json::Value("video_chat_tip_receiver.aac"));
  EXPECT_EQ(request["need_badge"], Json::Value(0));
  EXPECT_EQ(request["need_nick"], Json::Value(0));
  EXPECT_EQ(request["video_quality"], Json::Value(2));
  EXPECT_EQ(request["record"], Json::Value(1));
  EXPECT_EQ(request["video_record"], Json::Value(0));
  EXPECT_EQ(json.find(' '), std::string::npos) << "not compact";

  // Sending the request does not make the chat active, so the lm_vchat_end that follows has
  // nothing to end and makes no SDK call.
  EXPECT_FALSE(chat().chat_active());
  nim_standin_clear_calls();
  lm_vchat_end();
  EXPECT_THAT(SdkCalls(), IsEmpty());
  // A null peer is refused.
  EXPECT_FALSE(lm_vchat_start(nullptr));
}

TEST_F(VChatTest, InvitationIsControlledThenAcceptedThenReported) {
  WriteServerConf(R"(video_quality="4" audio_record="1" video_record="1")");
  InitSdk();
  LibraryLog::GetInstance().SetPath(dir_ + "/chat.log");
  // A channel id above 32 bits must reach the calls and the log unchanged.
  nim_standin_fire_vchat_event(2, 1234567890123LL, 200, R"({"uid":"peer","type":1})");
  Settle();
  const std::vector<std::string> calls = SdkCalls();
  ASSERT_EQ(calls.size(), 2u);
  // The control call comes first, then the acceptance, whose JSON carries the configured
  // video_quality and record settings with an empty session_id.
  EXPECT_EQ(calls[0], R"(nim_vchat_control(1234567890123, 12, ""))");
  EXPECT_EQ(calls[1].rfind(R"(nim_vchat_callee_ack(1234567890123, true, "{)", 0), 0u);
  Json::Value ack;
  ASSERT_TRUE(Json::Reader().parse(calls[1].substr(calls[1].find('{')), ack, false));
  EXPECT_EQ(ack["video_quality"], Json::Value(4));
  EXPECT_EQ(ack["record"], Json::Value(1));
  EXPECT_EQ(ack["video_record"], Json::Value(1));
  EXPECT_EQ(ack["session_id"], Json::Value(""));
  const std::vector<ReportEntry> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0] == std::make_pair(4, 402));
  EXPECT_EQ(reports[0].calls_before, 2);  // after the control call and the acceptance
  EXPECT_TRUE(chat().chat_active());
  const std::string log = ReadFile(dir_ + "/chat.log");
  // The log must show the control before the acceptance, in the same order as the SDK calls.
  const size_t control = log.find("] VChatControl channel_id=1234567890123, type=12\r\n");
  const size_t accept = log.find("] VChatCalleeAck channel_id=1234567890123, accept=1\r\n");
  ASSERT_NE(control, std::string::npos) << log;
  ASSERT_NE(accept, std::string::npos) << log;
  EXPECT_LT(control, accept);
}

// One row of the chat event table: the event, whether a chat had been accepted before, and what
// must follow.
struct EventCase {
  // Becomes the test name through the instantiation's name generator.
  const char* label;
  int32_t event;
  int32_t code;
  const char* json;
  // When true, a chat on channel 5 is accepted before the event fires.
  bool accepted_before;
  std::vector<std::string> calls;  // SDK calls the event causes, in order
  // Expected (kind, code) pairs, in order.
  std::vector<std::pair<int32_t, int32_t>> reports;
  bool active_after;
};

class ChatEventTableTest : public VChatTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(ChatEventTableTest, EventCausesItsCallsAndReports) {
  const EventCase& c = GetParam();
  // AcceptInvitation uses channel 5, the channel of the event below, and clears the calls and
  // reports it caused, so each row lists only what its own event brings.
  if (c.accepted_before)
    AcceptInvitation(5);
  nim_standin_fire_vchat_event(c.event, 5, c.code, c.json);
  Settle();
  EXPECT_EQ(SdkCalls(), c.calls);
  EXPECT_EQ(ReportPairs(), c.reports);
  EXPECT_EQ(chat().chat_active(), c.active_after);
}

// Ending with no session id passes an empty string.
const std::string kEnd = R"(nim_vchat_end(""))";

// A failing event 1 reports (4, 401) whether or not a chat was accepted, but ends only an accepted
// one, passing the event's text as session_id. An event 3 ends the chat only for a failing code on
// an object with accept 1; an event 4 object reports (4, -403), and ends an accepted chat, when
// accept is 0, missing or not a number. Non-object payloads change nothing. A failed connection
// keeps the chat, event 8 ends it only for status 1, and event 5 does nothing.
INSTANTIATE_TEST_SUITE_P(
    Events,
    ChatEventTableTest,
    ::testing::Values(
        EventCase{"StartOk", 1, 200, "", true, {}, {{4, 400}}, true},
        EventCase{"StartFailedEndsTheAcceptedChat",
                  1,
                  408,
                  "sess-9",
                  true,
                  {R"(nim_vchat_end("{"session_id":"sess-9"}"))"},
                  {{4, 401}},
                  false},
        EventCase{"StartFailedWithoutChat", 1, 408, "sess-9", false, {}, {{4, 401}}, false},
        EventCase{"InvitationNotAnObject", 2, 200, "[1]", false, {}, {}, false},
        EventCase{"InvitationNotJson", 2, 200, "{oops", false, {}, {}, false},
        EventCase{"AcceptFailed", 3, 500, R"({"accept":1})", true, {kEnd}, {{4, -402}}, false},
        EventCase{"AcceptOk", 3, 200, R"({"accept":1})", true, {}, {}, true},
        EventCase{"AcceptResultDeclined", 3, 500, R"({"accept":0})", true, {}, {}, true},
        EventCase{"AcceptResultNotAnObject", 3, 500, "1", true, {}, {}, true},
        EventCase{"PeerAccepted", 4, 200, R"({"accept":1})", true, {}, {}, true},
        EventCase{"PeerDeclined", 4, 200, R"({"accept":0})", true, {kEnd}, {{4, -403}}, false},
        EventCase{"PeerAnswerWithoutAccept", 4, 200, "{}", true, {kEnd}, {{4, -403}}, false},
        EventCase{"PeerAnswerAcceptNotANumber",
                  4,
                  200,
                  R"({"accept":"yes"})",
                  false,
                  {},
                  {{4, -403}},
                  false},
        EventCase{"PeerAnswerNotAnObject", 4, 200, "null", true, {}, {}, true},
        EventCase{"ConnectedWithoutSelection", 7, 200, "", false, {}, {{4, 403}}, false},
        EventCase{"ConnectionFailed", 7, 500, "", true, {}, {{4, -404}}, true},
        EventCase{"MemberLeft", 8, 1, "", true, {kEnd}, {{4, -405}}, false},
        EventCase{"MemberStatusOtherThanLeft", 8, 2, "", true, {}, {}, true},
        EventCase{"PeerHungUp", 11, 0, "", true, {kEnd}, {{4, 404}}, false},
        EventCase{"PeerHungUpWithoutChat", 11, 0, "", false, {}, {{4, 404}}, false},
        EventCase{"UnknownEvent", 5, 200, "{}", true, {}, {}, true}),
    [](const ::testing::TestParamInfo<EventCase>& info) { return info.param.label; });

// The chosen capture device opens first; only then is the kind 1 list enumerated and the playback
// device started.
TEST_F(VChatTest, ConnectionOpensTheSelectedMicAndTheDefaultPlayback) {
  Connect(1);
  const std::vector<std::string> calls = SdkCalls();
  const int start_mic = FindCall(calls, R"(nim_vchat_start_device(0, "mic-path-1", 50, "", cb))");
  const int enum_out = FindCall(calls, R"(nim_vchat_enum_device_devpath(1, "", cb))");
  const int start_out = FindCall(calls, R"(nim_vchat_start_device(2, "", 50, "", cb))");
  ASSERT_GE(start_mic, 0);
  EXPECT_GT(enum_out, start_mic);
  EXPECT_GT(start_out, enum_out);
  // One (3, 300) per device opened, besides the connection's (4, 403); their order is not pinned.
  EXPECT_THAT(ReportPairs(), UnorderedElementsAre(std::make_pair(4, 403), std::make_pair(3, 300),
                                                  std::make_pair(3, 300)));
  EXPECT_TRUE(chat().capture_started());
  EXPECT_TRUE(chat().playback_started());

  // The kind 1 devices replaced the playback list, until the next lm_get_audio_out_nums.
  char path[256];
  char name[256];
  ASSERT_TRUE(lm_get_audio_out_device(0, path, name));
  EXPECT_STREQ(path, "out-1-a");
  // The second kind 1 entry has an empty path but is still listed, with its name.
  ASSERT_TRUE(lm_get_audio_out_device(1, path, name));
  EXPECT_STREQ(name, "B");
  // lm_get_audio_out_nums enumerates kind 2 again, putting the one-entry list back.
  ASSERT_EQ(lm_get_audio_out_nums(), 1);
  ASSERT_TRUE(lm_get_audio_out_device(0, path, name));
  EXPECT_STREQ(path, "chat-out-0");
  EXPECT_FALSE(lm_get_audio_out_device(1, path, name));
}

TEST_F(VChatTest, DeviceThatFailsToOpenIsReportedAndTheChatGoesOn) {
  // Makes opening mic-path-0 fail, the device Connect(0) selects.
  nim_standin_fail_device(0, "mic-path-0");
  Connect(0);
  EXPECT_THAT(ReportPairs(), UnorderedElementsAre(std::make_pair(4, 403), std::make_pair(3, -301),
                                                  std::make_pair(3, 300)));
  // capture_started is true even though the open failed and was reported as (3, -301).
  EXPECT_TRUE(chat().capture_started());
}

TEST_F(VChatTest, NoPlaybackStartWhenTheKindOneListIsEmptyOrHasNoPath) {
  // Three kind 1 lists with no usable path: empty, a single entry with an empty path, and text
  // that is not JSON.
  for (const char* outputs : {"[]", R"([{"path":"","name":"nameless"}])", "garbage"}) {
    SCOPED_TRACE(outputs);
    nim_standin_set_devices(1, true, outputs);
    // Cleared each round, so the FindCall checks see only this round's connection.
    nim_standin_clear_calls();
    Connect(0);
    EXPECT_EQ(FindCall(SdkCalls(), "nim_vchat_start_device(2"), -1);
    EXPECT_GE(FindCall(SdkCalls(), "nim_vchat_start_device(0"), 0);
    EXPECT_FALSE(chat().playback_started());
  }
}

TEST_F(VChatTest, EndAfterAnAcceptedConnectedChatEndsDevicesThenTheChat) {
  AcceptInvitation();
  Connect(1);
  nim_standin_clear_calls();
  // Devices are ended before the chat, capture then playback.
  lm_vchat_end();
  EXPECT_THAT(SdkCalls(), ElementsAre(R"(nim_vchat_end_device(0, ""))",
                                      R"(nim_vchat_end_device(2, ""))", R"(nim_vchat_end(""))"));
  EXPECT_FALSE(chat().chat_active());
  EXPECT_FALSE(chat().capture_started());
  EXPECT_FALSE(chat().playback_started());
  nim_standin_clear_calls();
  // A second end finds nothing active and makes no SDK call.
  lm_vchat_end();
  EXPECT_THAT(SdkCalls(), IsEmpty());
}

TEST_F(VChatTest, FailedStartAfterConnectionEndsEverythingWithTheSessionId) {
  AcceptInvitation();
  Connect(1);
  nim_standin_clear_calls();
  LibraryLog::GetInstance().SetPath(dir_ + "/chat.log");
  // A failing event 1 after the connection ends both devices and then the chat, passing "s-1" as
  // the session id and logging it.
  nim_standin_fire_vchat_event(1, 77, 500, "s-1");
  Settle();
  EXPECT_THAT(SdkCalls(),
              ElementsAre(R"(nim_vchat_end_device(0, ""))", R"(nim_vchat_end_device(2, ""))",
                          R"(nim_vchat_end("{"session_id":"s-1"}"))"));
  EXPECT_NE(ReadFile(dir_ + "/chat.log").find("] EndChat s-1\r\n"), std::string::npos);
}

TEST_F(VChatTest, DeviceNamesLongerThanTheBufferArriveCut) {
  const std::string long_name(200, 'n');
  // 200 + 3 + 200 = 403 bytes; the 255-byte cut falls inside the second run of 'n', so the euro
  // sign is kept whole.
  const std::string name_text = long_name + "\xE2\x82\xAC" + long_name;
  nim_standin_set_devices(
      0, true,
      ("[{\"path\":\"" + std::string(400, 'p') + "\",\"name\":\"" + name_text + "\"}]").c_str());
  ASSERT_EQ(lm_get_audio_in_nums(), 1);
  // Eight bytes past the 256 the library may use, filled with 'x', reveal any write past them.
  char path[256 + 8];
  char name[256 + 8];
  memset(path, 'x', sizeof(path));
  memset(name, 'x', sizeof(name));
  ASSERT_TRUE(lm_get_audio_in_device(0, path, name));
  // The 400-byte path arrives as 255 bytes plus the terminator.
  EXPECT_EQ(strlen(path), 255u);
  EXPECT_EQ(std::string(name), name_text.substr(0, 255));
  EXPECT_EQ(path[256], 'x');  // nothing written past the 256 bytes
  EXPECT_EQ(name[256], 'x');
}

// Every row of the client callback table, each driven through the SDK stand-in.
struct CallbackRow {
  const char* label;
  int32_t kind;
  int32_t code;
  // Causes the row's report; it takes the fixture so a row can reach its helpers.
  std::function<void(VChatTest*)> drive;
};

// Scripts one login step 3 answered with code before logging in, so each login row checks what
// kind 2 code a single answer becomes, such as 302 becoming -201.
void LoginAnswered(int32_t code) {
  nim_standin_clear_login_script();
  nim_standin_add_login_step(3, code);
  lm_login("row", "token");
}

class CallbackTableTest : public VChatTest, public ::testing::WithParamInterface<CallbackRow> {
 public:
  // Public so the table's lambdas, which are not members, can reach the protected Connect through
  // it.
  void ConnectForRow() { Connect(0); }
};

TEST_P(CallbackTableTest, RowIsReported) {
  const CallbackRow& row = GetParam();
  // Rows fire events on channel 1 with no accepted chat, so only the report is checked, not the
  // chat's state.
  row.drive(this);
  Settle();
  bool found = false;
  // Searched among all reports, since drives such as ConnectForRow cause several.
  for (const auto& [kind, code] : ReportPairs())
    found = found || (kind == row.kind && code == row.code);
  EXPECT_TRUE(found) << "kind " << row.kind << " code " << row.code;
}

// Login answers 200 and 408 keep their code while 302, 415 and 417 become -201, -200 and -202; a
// relogin answer with err_code 200 reports the same (2, 200) as a login.
INSTANTIATE_TEST_SUITE_P(
    AllRows,
    CallbackTableTest,
    ::testing::Values(
        CallbackRow{"Uninit", 1, 102, [](VChatTest*) { lm_uninit(); }},
        CallbackRow{"LoginOk", 2, 200, [](VChatTest*) { LoginAnswered(200); }},
        CallbackRow{"Login302", 2, -201, [](VChatTest*) { LoginAnswered(302); }},
        CallbackRow{"Login415", 2, -200, [](VChatTest*) { LoginAnswered(415); }},
        CallbackRow{"Login417", 2, -202, [](VChatTest*) { LoginAnswered(417); }},
        CallbackRow{"Login408", 2, 408, [](VChatTest*) { LoginAnswered(408); }},
        CallbackRow{
            "ReloginOk", 2, 200,
            [](VChatTest*) { nim_standin_fire_relogin(R"({"err_code":200,"login_step":3})"); }},
        CallbackRow{"DeviceOpened", 3, 300,
                    [](VChatTest* t) { static_cast<CallbackTableTest*>(t)->ConnectForRow(); }},
        CallbackRow{"DeviceFailed", 3, -301,
                    [](VChatTest* t) {
                      nim_standin_fail_device(0, "mic-path-0");
                      static_cast<CallbackTableTest*>(t)->ConnectForRow();
                    }},
        CallbackRow{"Started", 4, 400,
                    [](VChatTest*) { nim_standin_fire_vchat_event(1, 1, 200, ""); }},
        CallbackRow{"StartFailed", 4, 401,
                    [](VChatTest*) { nim_standin_fire_vchat_event(1, 1, 404, ""); }},
        CallbackRow{"Accepted", 4, 402,
                    [](VChatTest*) { nim_standin_fire_vchat_event(2, 1, 200, "{}"); }},
        CallbackRow{"AcceptFailed", 4, -402,
                    [](VChatTest*) { nim_standin_fire_vchat_event(3, 1, 500, R"({"accept":1})"); }},
        CallbackRow{"PeerDeclined", 4, -403,
                    [](VChatTest*) { nim_standin_fire_vchat_event(4, 1, 200, R"({"accept":0})"); }},
        CallbackRow{"Connected", 4, 403,
                    [](VChatTest*) { nim_standin_fire_vchat_event(7, 1, 200, ""); }},
        CallbackRow{"ConnectFailed", 4, -404,
                    [](VChatTest*) { nim_standin_fire_vchat_event(7, 1, 500, ""); }},
        CallbackRow{"PeerLeft", 4, -405,
                    [](VChatTest*) { nim_standin_fire_vchat_event(8, 1, 1, ""); }},
        CallbackRow{"PeerHungUp", 4, 404,
                    [](VChatTest*) { nim_standin_fire_vchat_event(11, 1, 0, ""); }},
        CallbackRow{"Disconnected", 5, -501,
                    [](VChatTest*) { nim_standin_fire_disconnect("{}"); }}),
    [](const ::testing::TestParamInfo<CallbackRow>& info) { return info.param.label; });

}  // namespace
}  // namespace test
}  // namespace nim_zq
