// The bodies of the API tests' shared fixture, compiled once for every test
// that uses it.
#include "tests/core/api/api_fixture.hpp"

namespace vel::api::test {

ApiTest::Room ApiTest::room(const App& owner, const std::vector<App>& members,
                            bool history_visible) {
  Room r;
  r.server = request<sm::ServerCreated>(owner, cm::CreateServer{"Guild"}).server;
  r.channel = request<sm::ChannelCreated>(
                  owner, cm::CreateChannel{r.server, "general", history_visible,
                                           wire::ChannelKind::Text, true, false, false, false})
                  .channel;
  r.invite = request<sm::Invite>(owner, cm::CreateInvite{r.server, false, 0, 0}).code;
  for (const App& member : members)
    join(r, member);
  // The channel above was made with a bare request, which brings no key, so the owner makes the
  // first one here. The members join before this step, so that the key can be shared with them.
  auto rotated = run(session::e2e::rotate_key(owner->client(), r.channel));
  if (!rotated)
    throw std::runtime_error("rotate: " + rotated.error().text());
  return r;
}

void ApiTest::join(const Room& r, const App& member) {
  request<sm::Joined>(member, cm::JoinInvite{r.invite});
}

std::vector<std::string> ApiTest::kinds_from(std::int64_t user) const {
  std::vector<std::string> out;
  for (const auto& frame : server_.frames()) {
    if (frame.user != user)
      continue;
    // The visitor accepts whichever message type the frame holds and takes the name from that
    // type's wire schema, so a new kind of request needs no case here. A frame with a
    // cm::CreateChannel gives "CreateChannel".
    out.push_back(std::visit(
        [](const auto& m) { return std::string(wire::Schema<std::decay_t<decltype(m)>>::name); },
        frame.msg()));
  }
  return out;
}

}  // namespace vel::api::test
