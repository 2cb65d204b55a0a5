// The wrong-reply texts of the file, picture, preview, call-signal and
// voice-room calls, each against a scripted reply of another kind, and a
// server error passing through unchanged.
#include <functional>

#include "core/api/calls.hpp"
#include "core/api/files.hpp"
#include "tests/core/api/media/media_fixture.hpp"

namespace vel::api::test {
namespace {

using devserver::Script;

using WrongReply = MediaTest;

TEST_F(WrongReply, EachCallAnswersWithItsOwnForm) {
  App alice = register_user("alice");
  App bob = register_user("bob");
  ASSERT_TRUE(alice && bob);
  const std::int64_t to = bob->user_id();
  const std::string key(64, '0');

  struct Case {
    std::string call;
    std::string kind;  // the request that gets the scripted reply
    Script reply;
    std::function<std::string()> run_call;
    std::string error;
  };
  const Script ok = Script::answer(sm::Ok{});
  const Script uploaded = Script::answer(sm::MediaUploaded{5});
  const std::vector<Case> cases = {
      // Form A: the bare text.
      {"upload_file", "UploadPart", ok, [&] { return error_text(run(upload_file(alice, {}))); },
       "unexpected reply"},
      {"download_file", "GetPart", ok,
       [&] { return error_text(run(download_file(alice, "blob:1", key))); }, "unexpected reply"},
      {"link_preview", "LinkPreview", ok,
       [&] { return error_text(run(link_preview(alice, "https://example.com"))); },
       "unexpected reply"},
      // Form B: a space and the reply's debug text.
      {"upload_media", "UploadMedia", ok, [&] { return error_text(run(upload_media(alice, {1}))); },
       "unexpected reply Ok"},
      {"media", "GetMedia", uploaded, [&] { return error_text(run(media(alice, "media:5"))); },
       "unexpected reply MediaUploaded { id: 5 }"},
      {"voice_rooms", "VoiceRooms", ok, [&] { return error_text(run(voice_rooms(alice, 1))); },
       "unexpected reply Ok"},
      {"ice_servers", "IceServers", Script::answer(sm::VoiceRooms{}),
       [&] { return error_text(run(ice_servers(alice))); },
       "unexpected reply VoiceRooms { rooms: [] }"},
      // Form C: a colon and the reply's debug text.
      {"voice_join", "VoiceJoin", uploaded,
       [&] { return error_text(run(voice_join(alice, 1, false, true))); },
       "unexpected reply: MediaUploaded { id: 5 }"},
      {"voice_leave", "VoiceLeave", uploaded, [&] { return error_text(run(voice_leave(alice))); },
       "unexpected reply: MediaUploaded { id: 5 }"},
      {"send_call_signal", "CallSignal", uploaded,
       [&] { return error_text(run(send_call_signal(alice, to, std::nullopt, "ring"))); },
       "unexpected reply: MediaUploaded { id: 5 }"},
      // A refusal by the server keeps its own text.
      {"upload_media refused", "UploadMedia", Script::error("a picture is at most 8 MiB"),
       [&] { return error_text(run(upload_media(alice, {1}))); },
       "server: a picture is at most 8 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    server_.script(c.kind, c.reply);
    EXPECT_EQ(c.run_call(), c.error);
    server_.clear_scripts();
  }
}

}  // namespace
}  // namespace vel::api::test
